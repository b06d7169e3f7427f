// The ASIO error counters: the store's defaults, the driver's counters
// reaching the manager's object within a settings tick, and reset.
#include "audio_errors_tests.h"

#include <QDate>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTime>

#include "asio_store.h"
#include "audio_errors.h"
#include "detected_cards.h"

using AsioStore::Key;

namespace {

// Looks at the store itself, not at the model; the tests take an invalid QVariant to mean a
// missing key.
QVariant stored(const char* name) { return AsioStore::value(Key::Errors, QLatin1String(name)); }

}  // namespace

// Runs before each test, so that no counters or reset times carry over.
void AudioErrorsTests::init() { AsioStore::clear(); }

void AudioErrorsTests::emptyStoreShowsNoReset()
{
    AudioErrors e;
    QSignalSpy play(&e, &AudioErrors::playErrCntChanged);
    QSignalSpy rec(&e, &AudioErrors::recErrCntChanged);
    QSignalSpy date(&e, &AudioErrors::resetDateChanged);
    QSignalSpy time(&e, &AudioErrors::resetTimeChanged);
    // These placeholders stand for "never reset"; they are there before the first read and must
    // survive reading an empty store.
    QCOMPARE(e.resetDate(), QStringLiteral("////-//-//"));
    QCOMPARE(e.resetTime(), QStringLiteral("//://://"));
    e.readSettings();
    QCOMPARE(e.playErrCnt(), 0);
    QCOMPARE(e.recErrCnt(), 0);
    QCOMPARE(e.resetDate(), QStringLiteral("////-//-//"));
    QCOMPARE(e.resetTime(), QStringLiteral("//://://"));
    // Counts cannot be negative, so a sum of 0 proves that none of the four signals came.
    QCOMPARE(play.count() + rec.count() + date.count() + time.count(), 0);
    // Unlike the ASIO settings, whose first read creates defaults, this read leaves the store
    // without keys.
    QCOMPARE(AsioStore::open(Key::Errors)->allKeys(), QStringList());  // a read writes nothing
}

void AudioErrorsTests::settersSignalOnlyOnChange()
{
    AudioErrors e;
    QSignalSpy play(&e, &AudioErrors::playErrCntChanged);
    QSignalSpy date(&e, &AudioErrors::resetDateChanged);
    // The repeated call must be silent, which leaves one signal for each pair of calls.
    e.setPlayErrCnt(3);
    e.setPlayErrCnt(3);
    e.setResetDate(QStringLiteral("2026-01-02"));
    e.setResetDate(QStringLiteral("2026-01-02"));
    QCOMPARE(play.count(), 1);
    QCOMPARE(date.count(), 1);
    QCOMPARE(e.playErrCnt(), 3);
    QVERIFY(!stored("PlayErrors").isValid());  // the store is the driver's
    e.readSettings();  // back to the store's values
    QCOMPARE(e.playErrCnt(), 0);
    QCOMPARE(e.resetDate(), QStringLiteral("////-//-//"));
    // The read took the counter from 3 back to 0, which is the second change.
    QCOMPARE(play.count(), 2);
}

void AudioErrorsTests::driverCounterAppearsWithinATick()
{
    // No cards are needed: the manager's settings timer runs, and its errors object exists,
    // without them.
    DetectedCards d({});
    QVERIFY(d.manager.settingsTimer().isActive());
    AudioErrors* e = d.manager.audioErrors();
    QVERIFY(e);
    QSignalSpy play(e, &AudioErrors::playErrCntChanged);
    QSignalSpy rec(e, &AudioErrors::recErrCntChanged);
    QVERIFY(AsioStore::writeAsDriver(Key::Errors, {"PlayErrors=3", "RecordErrors=0"}));
    // The spy's wait runs the event loop until the timer has read the store; the test never calls
    // readSettings() itself.
    QVERIFY(play.wait(1000));
    QCOMPARE(e->playErrCnt(), 3);
    // The driver wrote 0, the value already held, so there was no change to signal.
    QCOMPARE(rec.count(), 0);
    QVERIFY(AsioStore::writeAsDriver(Key::Errors, {"PlayErrors=4", "RecordErrors=2", "ResetDate=2026-03-04",
                                                   "ResetTime=05:06:07"}));
    // Checked between turns of the event loop, so once this counter shows, the read that brought
    // it is over and the other values can be compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(e->recErrCnt(), 2, 1000);
    QCOMPARE(e->playErrCnt(), 4);
    QCOMPARE(e->resetDate(), QStringLiteral("2026-03-04"));
    QCOMPARE(e->resetTime(), QStringLiteral("05:06:07"));
    // Play errors went 0, 3, 4 and record errors 0, 2: two signals and one.
    QCOMPARE(play.count(), 2);
    QCOMPARE(rec.count(), 1);
    QCOMPARE(d.boxes.count(), 0);
}

void AudioErrorsTests::resetIsShownAtTheNextRead()
{
    // Counters other than 0 and a date long past make sure that the reset changes all four values.
    QVERIFY(AsioStore::writeAsDriver(Key::Errors, {"PlayErrors=5", "RecordErrors=7", "ResetDate=2020-01-01",
                                                   "ResetTime=00:00:01"}));
    AudioErrors e;
    e.readSettings();
    QCOMPARE(e.playErrCnt(), 5);
    // The spies start after the first read, so they count only what the reset leads to.
    QSignalSpy play(&e, &AudioErrors::playErrCntChanged);
    QSignalSpy rec(&e, &AudioErrors::recErrCntChanged);
    QSignalSpy date(&e, &AudioErrors::resetDateChanged);
    QSignalSpy time(&e, &AudioErrors::resetTimeChanged);

    // Day and time are taken on both sides of reset(), since midnight may pass in between.
    const QDate dayBefore = QDate::currentDate();
    const QTime before = QTime::currentTime();
    e.reset();
    const QDate dayAfter = QDate::currentDate();
    const QTime after = QTime::currentTime();
    // Not shown before the read.
    QCOMPARE(e.playErrCnt(), 5);
    QCOMPARE(e.recErrCnt(), 7);
    QCOMPARE(e.resetDate(), QStringLiteral("2020-01-01"));
    QCOMPARE(play.count() + rec.count() + date.count() + time.count(), 0);
    // The zeros are already in the store while the model still shows 5 and 7: reset() writes there
    // and leaves the display to the next read.
    QCOMPARE(stored("PlayErrors"), QVariant(0));
    QCOMPARE(stored("RecordErrors"), QVariant(0));

    e.readSettings();
    QCOMPARE(e.playErrCnt(), 0);
    QCOMPARE(e.recErrCnt(), 0);
    // The exact shapes also rule out the placeholders, which contain no digits.
    QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(e.resetDate()).hasMatch());
    QVERIFY(QRegularExpression("^\\d{2}:\\d{2}:\\d{2}$").match(e.resetTime()).hasMatch());
    const QDate day = QDate::fromString(e.resetDate(), Qt::ISODate);
    const QTime time_ = QTime::fromString(e.resetTime(), Qt::ISODate);
    // Either day will do. The time is compared only when both days are the same, because past
    // midnight it starts again at 0 and the bounds would not hold.
    QVERIFY2(day == dayBefore || day == dayAfter, qPrintable(e.resetDate()));
    // Seconds only: the stored time may be up to a second before "before".
    QVERIFY2(dayBefore != dayAfter || (time_ >= before.addSecs(-1) && time_ <= after), qPrintable(e.resetTime()));
    // Each value changed in that one read, so each signals exactly once.
    QCOMPARE(QList<int>({play.count(), rec.count(), date.count(), time.count()}), QList<int>({1, 1, 1, 1}));
}
