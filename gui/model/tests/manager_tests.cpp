// The manager against real machines: detection, lookups, release, reset,
// shutdown and the failures of polling.
#include "manager_tests.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app_settings.h"
#include "detected_cards.h"
#include "quillane/quillane.h"

namespace {

// Takes the first argument of each recorded emission in order, so {0, 2} means that 0 was
// published before 2.
QList<int> ints(const QSignalSpy& spy)
{
    QList<int> v;
    for (const auto& args : spy)
        v.append(args.at(0).toInt());
    return v;
}

// Starts with the separator so that a test can append it to the subject, as in "Card 6 access" +
// kRange.
const QString kRange = QStringLiteral(" : Attempting to access elements out of defined range.");

}  // namespace

void ManagerTests::nothingBeforeDetection()
{
    // With false the fixture leaves detection to the test, so the counts stay 0 although the
    // machine is given a card.
    DetectedCards d({"k1-mic"}, false);
    QCOMPARE(d.manager.nbCards(), 0);
    QCOMPARE(d.manager.nbGroups(), 0);
    QVERIFY(!d.manager.apiPollTimer().isActive());
    QVERIFY(!d.manager.wasapiPollTimer().isActive());
    QVERIFY(!d.manager.settingsTimer().isActive());
    QCOMPARE(d.manager.apiPollTimer().interval(), 100);
}

void ManagerTests::noCard()
{
    DetectedCards d({}, false);
    QVERIFY(d.machine.ready());
    QSignalSpy cards(&d.manager, &Halvorn::nbCardsChanged);
    QSignalSpy groups(&d.manager, &Halvorn::nbGroupsChanged);
    d.manager.detectCards();
    // The first 0 clears the old state and the second is the result: both are signalled even
    // though the count never changes.
    QCOMPARE(ints(cards), QList<int>({0, 0}));
    QCOMPARE(ints(groups), QList<int>({0, 0}));
    QCOMPARE(d.manager.cardsList(), QStringList());
    // The three timers start even when no card is found.
    for (const QTimer* t : {&d.manager.apiPollTimer(), &d.manager.wasapiPollTimer(), &d.manager.settingsTimer()})
        QVERIFY(t->isActive());
    QCOMPARE(d.boxes.count(), 0);
}

void ManagerTests::twoCardsTwoGroups()
{
    DetectedCards d({k1(true, "01234"), k1(false, "04321")});
    QCOMPARE(d.manager.nbCards(), 2);
    QCOMPARE(d.manager.nbGroups(), 2);
    QCOMPARE(d.manager.cardsList(), QStringList({"OstrelK1e-MIC - 01234", "OstrelK1e - 04321"}));
    // Group indexes count from 0 across the manager, while card indexes restart within each group:
    // the manager's card 1 is card 0 of group 1 and its master.
    CardsGroup* g1 = d.manager.group(1);
    QCOMPARE(g1->index(), 1);
    QCOMPARE(g1->cardsList(), QStringList({"OstrelK1e - 04321"}));
    QCOMPARE(g1->name(), QStringLiteral("OstrelK1e - 04321"));
    QCOMPARE(g1->masterCard(), d.manager.card(1));
    QCOMPARE(g1->masterCardIndex(), 0);
    QCOMPARE(g1->slavesList(), QStringList());
    QCOMPARE(d.manager.card(QStringLiteral("04321")), d.manager.card(1));
    QCOMPARE(d.manager.card(QStringLiteral("01234")), d.manager.card(0));
    // An unknown serial number returns null without a box, unlike an index out of range; the box
    // count at the end checks this.
    QCOMPARE(d.manager.card(QStringLiteral("99999")), nullptr);
    // A group searches only its own cards, so a serial number that the manager knows can still be
    // missing here.
    QCOMPARE(g1->card(QStringLiteral("01234")), nullptr);
    QCOMPARE(d.boxes.count(), 0);
}

void ManagerTests::detectingAgainPublishesZeroFirst()
{
    DetectedCards d({"k1-mic", "k1"});
    // QPointer becomes null when its object is destroyed, which lets the test see that the old
    // card was deleted and not reused.
    QPointer<Card> old = d.manager.card(0);
    QSignalSpy cards(&d.manager, &Halvorn::nbCardsChanged);
    QSignalSpy groups(&d.manager, &Halvorn::nbGroupsChanged);
    QSignalSpy config(&d.manager, &Halvorn::configChanged);
    d.manager.detectCards();
    QCOMPARE(ints(cards), QList<int>({0, 2}));
    QCOMPARE(ints(groups), QList<int>({0, 2}));
    QCOMPARE(config.count(), 4);  // each count change is a configuration change
    QVERIFY(old.isNull());        // the old cards are gone
    QVERIFY(d.manager.card(0) != nullptr);
    QVERIFY(d.manager.apiPollTimer().isActive());
    // Lets polling run on the new cards, so that a poll still tied to the old ones would show up
    // as a box.
    QVERIFY(d.waitPolls(2));
    QCOMPARE(d.boxes.count(), 0);
}

void ManagerTests::outOfRangeIsShownOnceAndGivesNone()
{
    DetectedCards d({"k1"});
    QCOMPARE(d.manager.card(5), nullptr);
    QCOMPARE(d.manager.card(-1), nullptr);
    QCOMPARE(d.manager.group(1), nullptr);
    QCOMPARE(d.manager.group(0)->card(3), nullptr);
    // Messages count from 1 while the calls count from 0: card(5) is reported as "Card 6" and
    // card(-1) as "Card 0".
    QCOMPARE(d.boxes.texts(), QStringList({"Card 6 access" + kRange, "Card 0 access" + kRange,
                                           "Group 2 access" + kRange, "Card 4 access" + kRange}));
    QCOMPARE(d.boxes.boxes()[0].title, QStringLiteral("Error"));
    // cardAt throws the error to its caller, where card shows a box and returns null.
    QVERIFY_EXCEPTION_THROWN(d.manager.cardAt(1), Error);
}

// Quitting: timers stopped, the counts published as 0, the API closed
// (the cards' objects are gone).
void ManagerTests::releaseStopsEverything()
{
    DetectedCards d({"k1"});
    QPointer<CardsGroup> group = d.manager.group(0);
    QSignalSpy cards(&d.manager, &Halvorn::nbCardsChanged);
    d.manager.releaseCards();
    QCOMPARE(ints(cards), QList<int>({0}));
    QVERIFY(group.isNull());
    for (const QTimer* t : {&d.manager.apiPollTimer(), &d.manager.wasapiPollTimer(), &d.manager.settingsTimer()})
        QVERIFY(!t->isActive());
    QCOMPARE(d.manager.card(0), nullptr);  // reported: nothing published any more
    QCOMPARE(d.boxes.count(), 1);
}

void ManagerTests::resetClearsClipThresholds()
{
    DetectedCards d({"k1", "k1"});
    // Another client sets the threshold of the second card only, so the reset has one card to
    // change and one already at 0.
    QCOMPARE(runPeer({"1", "clip", "-6"}), 0);
    Card* c1 = d.manager.card(1);
    // The model learns of the peer's change through polling, so the check retries until the value
    // arrives.
    QTRY_COMPARE(c1->clippingThreshold(), -6);
    QSignalSpy changed0(d.manager.card(0), &Card::clippingThresholdChanged);
    QSignalSpy changed1(c1, &Card::clippingThresholdChanged);
    d.manager.reset();
    QCOMPARE(changed0.count(), 0);  // already 0: nothing written, nothing signalled
    QCOMPARE(ints(changed1), QList<int>({0}));
    // Starts at a value other than 0, so that the comparison below proves the API call filled it
    // in.
    float dB = -1;
    QCOMPARE(int(c1->api()->getClipThreshold(&dB)), 0);
    QCOMPARE(dB, 0.0f);
}

void ManagerTests::shutdownRunsThePowerOffCommand()
{
    // Checks that the default command is in place first, as the setting is replaced for this test
    // and put back at the end.
    QCOMPARE(AppSettings::powerOffCommand(), AppSettings::defaultPowerOffCommand());
    QTemporaryDir dir;
    // The space in the file name makes the test depend on the quotes in the command being
    // respected when it is split into arguments.
    QString mark = dir.filePath("powered off");
    AppSettings::setPowerOffCommand(QStringLiteral("/bin/sh -c \"echo off > '%1'\"").arg(mark));
    DetectedCards d({"k1"});
    // Queued so that shutdown runs inside exec() and its request to quit reaches a running loop.
    QTimer::singleShot(0, &d.manager, &Halvorn::shutdown);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(42); });  // guard: shutdown never ended the loop
    // Code 0 comes from shutdown itself; the guard would give 42.
    QCOMPARE(QApplication::exec(), 0);
    // The command runs as a separate process and may create the file after the loop has ended,
    // hence the retry.
    QTRY_VERIFY(QFile::exists(mark));
    QCOMPARE(d.boxes.count(), 0);
    AppSettings::setPowerOffCommand(AppSettings::defaultPowerOffCommand());
}

// A command that cannot be started must be reported in a box and leave the program running. Code 7
// can only come from the exit call placed after shutdown().
void ManagerTests::shutdownWithoutCommandGoesOn()
{
    AppSettings::setPowerOffCommand(QStringLiteral("/nonexistent/poweroff now"));
    DetectedCards d({}, false);
    int code = -1;
    QTimer::singleShot(0, [&] {
        d.manager.shutdown();
        // Still running: the loop was not told to end by the failed shutdown.
        QCoreApplication::exit(7);
    });
    code = QApplication::exec();
    QCOMPARE(code, 7);
    QCOMPARE(d.boxes.texts(), QStringList({"Shutting down the computer : The power-off command could not be started."}));
    AppSettings::setPowerOffCommand(AppSettings::defaultPowerOffCommand());
}

// A card that goes away while polled: one box for the whole failure
// streak (GPIO, clip threshold and clock polls all fail on every tick),
// and the other card is still polled.
void ManagerTests::vanishedCardIsShownOnce()
{
    DetectedCards d({"k1", "k1"});
    // The machine's reply must not begin with "error".
    QVERIFY(d.machine.control("remove 1").indexOf("error") != 0);
    QVERIFY(d.waitPolls(5));
    QCOMPARE(d.boxes.count(), 1);
    // The GPI status is the first failing read, so its text is the one shown for the whole streak.
    QCOMPARE(d.boxes.texts().first(), QStringLiteral("Getting gpi status : API failure."));
    Gpio* gpi = d.manager.card(0)->gpi(1);
    QSignalSpy activated(gpi, &Gpio::activatedChanged);
    // Changes an input on the remaining card; the signal proves that its polling survived the
    // other card's failures, and the box count must stay at 1.
    d.machine.control("gpi 0 1 1");
    QTRY_COMPARE(activated.count(), 1);
    QCOMPARE(d.boxes.count(), 1);
}
