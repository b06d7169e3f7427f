// The ASIO settings model over the settings store: defaults created at the
// first read, normalising write-backs, first/last against first/count, the
// setters, and two groups on one store.
#include "asio_settings_tests.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "asio_store.h"
#include "brennick.h"
#include "detected_cards.h"

using AsioStore::Key;

namespace {

// One spy per change signal, in the order of the property table.
struct BrennickSpies {
    // The order of these calls fixes the positions in counts(): a signal added in between shifts
    // every expected list, and also mid(5), which picks out the four channel signals.
    explicit BrennickSpies(Brennick& b)
    {
        // Generic because the signals differ in parameter type; held by pointer because a
        // QSignalSpy is a QObject and can be neither copied nor moved into a vector.
        auto add = [&](auto signal) { spies.push_back(std::make_unique<QSignalSpy>(&b, signal)); };
        add(&Brennick::bufferSizeChanged);
        add(&Brennick::sampleSizeChanged);
        add(&Brennick::ltcFrameRateChanged);
        add(&Brennick::directControlChanged);
        add(&Brennick::boostPriorityChanged);
        add(&Brennick::firstAsioChannelInChanged);
        add(&Brennick::lastAsioChannelInChanged);
        add(&Brennick::firstAsioChannelOutChanged);
        add(&Brennick::lastAsioChannelOutChanged);
    }
    // bufferSize, sampleSize, ltcFrameRate, directControl, boostPriority,
    // firstIn, lastIn, firstOut, lastOut
    QList<int> counts() const
    {
        QList<int> c;
        for (const auto& s : spies)
            c.append(s->count());
        return c;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

// Reads the store past the model, so a test sees what was really written; the tests take an
// invalid QVariant to mean that the key is missing.
QVariant stored(const char* name) { return AsioStore::value(Key::Settings, QLatin1String(name)); }

}  // namespace

// QTest calls init() before each test function and each data row, so no row finds values left by
// the one before.
void AsioSettingsTests::init() { AsioStore::clear(); }

void AsioSettingsTests::displayLists()
{
    QCOMPARE(Brennick::bufferSizeList(),
             QStringList({"24", "32", "48", "64", "96", "128", "256", "512", "1024", "2048", "4096", "8192"}));
    QCOMPARE(Brennick::sampleSizeList(), QStringList({"16 bits", "24 bits", "32 bits"}));
    QCOMPARE(Brennick::ltcFrameRateList(), QStringList({"24 fps", "25 fps", "29,98 fps", "30 fps"}));
    // The enumerator is a list index, not a size. An index without an entry gives 0 samples, which
    // is also what the unknown sizes in storedBufferSize are rewritten to.
    QCOMPARE(Brennick::bufferSamples(Brennick::Samples256), 256u);
    QCOMPARE(Brennick::bufferSamples(-1), 0u);
}

void AsioSettingsTests::missingKeyIsCreatedWithItsDefaults()
{
    // Construction alone does not load the defaults: the model starts at 24 samples and only
    // readSettings() brings it to 48.
    Brennick b;
    QCOMPARE(b.bufferSize(), Brennick::Samples24);
    QCOMPARE(b.sampleSize(), Brennick::Bits24i);
    QVERIFY(!b.directControl());
    // Attached before the first read, so that the counts cover the step from the initial values to
    // the defaults.
    BrennickSpies spies(b);
    b.readSettings();
    QCOMPARE(b.bufferSize(), Brennick::Samples48);
    QCOMPARE(b.sampleSize(), Brennick::Bits24i);
    QCOMPARE(b.ltcFrameRate(), Brennick::Frames24);
    QVERIFY(b.directControl());
    QVERIFY(b.boostPriority());
    QCOMPARE(b.firstAsioChannelIn(), 0);
    QCOMPARE(b.lastAsioChannelIn(), 3);
    QCOMPARE(b.firstAsioChannelOut(), 0);
    QCOMPARE(b.lastAsioChannelOut(), 3);
    // Signalled are the buffer size (24 to 48), the two switches and the two last channels; the
    // other four already hold their defaults and stay silent.
    QCOMPARE(spies.counts(), QList<int>({1, 0, 0, 1, 1, 0, 1, 0, 1}));

    // Written are the defaults that differ from the initial values.
    QCOMPARE(stored("BufferSize"), QVariant(48u));
    QCOMPARE(stored("DirectControl"), QVariant(true));
    QCOMPARE(stored("BoostPriority"), QVariant(true));
    // The store keeps a count instead of a last channel: 3 - 0 + 1 = 4.
    QCOMPARE(stored("ActiveInputCount"), QVariant(4));
    QCOMPARE(stored("ActiveOutputCount"), QVariant(4));
    for (const char* untouched : {"SampleSize", "LTCFrameRate", "FirstActiveInput", "FirstActiveOutput"})
        QVERIFY2(!stored(untouched).isValid(), untouched);

    b.readSettings();  // nothing changed since
    QCOMPARE(spies.counts(), QList<int>({1, 0, 0, 1, 1, 0, 1, 0, 1}));
}

void AsioSettingsTests::storedBufferSize_data()
{
    // Each row gives the value in the store, the list index it must read as, the number of change
    // signals, and what the store must hold afterwards, type included.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<QVariant>("rewritten");
    // In this process the settings keep the type a value was written with,
    // as the registry does: text stays text until the model rewrites it.
    QTest::newRow("256 as text") << QVariant(QStringLiteral("256")) << int(Brennick::Samples256) << 1 << QVariant(256u);
    QTest::newRow("8192 as a number") << QVariant(8192u) << int(Brennick::Samples8192) << 1 << QVariant(8192u);
    // This equals the model's initial entry, so nothing changes, no signal comes and the text is
    // left as text.
    QTest::newRow("24, the initial entry") << QVariant(QStringLiteral("24")) << int(Brennick::Samples24) << 0
                                           << QVariant(QStringLiteral("24"));
    // An unknown size still counts as a change, from the initial entry to -1: one signal, and
    // bufferSamples(-1) = 0 goes to the store.
    QTest::newRow("no such size") << QVariant(1000u) << -1 << 1 << QVariant(0u);
    QTest::newRow("not a number") << QVariant(QStringLiteral("large")) << -1 << 1 << QVariant(0u);
    // As a number this would be 256, yet it finds no entry: the size has to be spelt as in the
    // display list.
    QTest::newRow("leading zero") << QVariant(QStringLiteral("0256")) << -1 << 1 << QVariant(0u);
}

void AsioSettingsTests::storedBufferSize()
{
    QFETCH(QVariant, stored);
    QFETCH(int, index);
    QFETCH(int, emitted);
    QFETCH(QVariant, rewritten);
    AsioStore::open(Key::Settings)->setValue("BufferSize", stored);
    Brennick b;
    QSignalSpy spy(&b, &Brennick::bufferSizeChanged);
    b.readSettings();
    QCOMPARE(int(b.bufferSize()), index);
    QCOMPARE(spy.count(), emitted);
    // The fetched variable "stored" hides the helper of that name, hence the "::".
    const QVariant now = ::stored("BufferSize");
    QCOMPARE(now, rewritten);
    // Comparing two QVariants can overlook a difference of type, such as int against uint, so the
    // type is checked by itself.
    QCOMPARE(now.userType(), rewritten.userType());
    b.readSettings();  // the rewritten value reads as the same entry
    QCOMPARE(spy.count(), emitted);
}

void AsioSettingsTests::storedRangeIsFirstAndCount()
{
    auto store = AsioStore::open(Key::Settings);
    // Inputs start at 2 and count 3, so the last is 2 + 3 - 1 = 4; outputs start at 5 and count 1,
    // so first and last are both 5.
    store->setValue("FirstActiveInput", 2);
    store->setValue("ActiveInputCount", 3);
    store->setValue("FirstActiveOutput", 5);
    store->setValue("ActiveOutputCount", 1);
    store->sync();
    Brennick b;
    BrennickSpies spies(b);
    b.readSettings();
    QCOMPARE(b.firstAsioChannelIn(), 2);
    QCOMPARE(b.lastAsioChannelIn(), 4);
    QCOMPARE(b.firstAsioChannelOut(), 5);
    QCOMPARE(b.lastAsioChannelOut(), 5);
    // mid(5) skips the five signals that come before the channel ones. Each channel value may
    // signal just once, with no intermediate last channel showing through.
    QCOMPARE(spies.counts().mid(5), QList<int>({1, 1, 1, 1}));
    // The store ends as it was: the count written along with the new first
    // channel is not taken for the stored one.
    QCOMPARE(stored("FirstActiveInput"), QVariant(2));
    QCOMPARE(stored("ActiveInputCount"), QVariant(3));
    QCOMPARE(stored("FirstActiveOutput"), QVariant(5));
    QCOMPARE(stored("ActiveOutputCount"), QVariant(1));
    b.readSettings();
    QCOMPARE(spies.counts().mid(5), QList<int>({1, 1, 1, 1}));
}

void AsioSettingsTests::valuesOfTheWrongType()
{
    // A value that does not convert reads as the conversion's default (0 for
    // a number) and is rewritten in its normal form when that differs from
    // the model's value.
    auto store = AsioStore::open(Key::Settings);
    store->setValue("BufferSize", QStringLiteral("128"));
    // Neither this text nor "fast" is a number, so both read as 0; that is a change for the sample
    // size, which starts at 24 bits, but not for the frame rate.
    store->setValue("SampleSize", QStringLiteral("wide"));
    store->setValue("LTCFrameRate", QStringLiteral("fast"));
    // QVariant turns the text "false" into the bool false, which is the model's initial value, so
    // there is no signal.
    store->setValue("DirectControl", QStringLiteral("false"));
    store->setValue("BoostPriority", 0);
    store->setValue("FirstActiveInput", QStringLiteral("1"));
    store->setValue("ActiveInputCount", QStringLiteral("four"));
    store->sync();
    Brennick b;
    BrennickSpies spies(b);
    b.readSettings();
    QCOMPARE(b.bufferSize(), Brennick::Samples128);
    QCOMPARE(b.sampleSize(), Brennick::Bits16i);
    QCOMPARE(b.ltcFrameRate(), Brennick::Frames24);
    QVERIFY(!b.directControl());
    QVERIFY(!b.boostPriority());
    QCOMPARE(b.firstAsioChannelIn(), 1);
    // 1 + 0 - 1 = 0, so a last channel below the first is how the model shows an empty range.
    QCOMPARE(b.lastAsioChannelIn(), 0);  // count 0: an empty range
    // The last input ends at 0 without a signal. The output keys are missing, so their default
    // count of 4 still moves the last output, which gives the final 1.
    QCOMPARE(spies.counts(), QList<int>({1, 1, 0, 0, 0, 1, 0, 0, 1}));
    QCOMPARE(stored("BufferSize"), QVariant(128u));
    QCOMPARE(stored("SampleSize"), QVariant(0));
    QCOMPARE(stored("LTCFrameRate"), QVariant(QStringLiteral("fast")));  // read as 0, the model's value
    QCOMPARE(stored("FirstActiveInput"), QVariant(1));
    QCOMPARE(stored("ActiveInputCount"), QVariant(0));
}

void AsioSettingsTests::settersStoreAndSignalOnlyOnChange()
{
    Brennick b;
    b.readSettings();  // defaults: 48 samples, 24 bits, 24 fps, both switches on
    // Created after the read, so that the signals for loading the defaults are not counted.
    BrennickSpies spies(b);
    b.setBufferSize(Brennick::Samples256);
    b.setSampleSize(Brennick::Bits32i);
    b.setLtcFrameRate(Brennick::Frames29_98);
    b.setDirectControl(false);
    b.setBoostPriority(false);
    QCOMPARE(spies.counts(), QList<int>({1, 1, 1, 1, 1, 0, 0, 0, 0}));
    QCOMPARE(b.bufferSize(), Brennick::Samples256);
    // The buffer size is stored as its number of samples, while the sample size and frame rate
    // below are stored as list indexes: 32 bits is 2, not 32.
    QCOMPARE(stored("BufferSize"), QVariant(256u));
    QCOMPARE(stored("SampleSize"), QVariant(2));
    QCOMPARE(stored("LTCFrameRate"), QVariant(2));
    QCOMPARE(stored("DirectControl"), QVariant(false));
    QCOMPARE(stored("BoostPriority"), QVariant(false));

    // The same values again, and indexes that name no entry: nothing.
    b.setBufferSize(Brennick::Samples256);
    b.setSampleSize(Brennick::Bits32i);
    b.setLtcFrameRate(Brennick::Frames29_98);
    b.setDirectControl(false);
    b.setBoostPriority(false);
    // The size list has 12 entries, 0 to 11, so 12 is the first index past its end; likewise 3 for
    // the three sample sizes. The negative indexes try the other end.
    b.setBufferSize(Brennick::BufferSize(12));
    b.setBufferSize(Brennick::BufferSize(-1));
    b.setSampleSize(Brennick::SampleSize(3));
    b.setLtcFrameRate(Brennick::LTCFrameRate(-2));
    QCOMPARE(spies.counts(), QList<int>({1, 1, 1, 1, 1, 0, 0, 0, 0}));
    QCOMPARE(stored("BufferSize"), QVariant(256u));
    QCOMPARE(stored("SampleSize"), QVariant(2));
    QCOMPARE(stored("LTCFrameRate"), QVariant(2));

    // The next read finds what the setters wrote.
    b.readSettings();
    QCOMPARE(spies.counts(), QList<int>({1, 1, 1, 1, 1, 0, 0, 0, 0}));
}

void AsioSettingsTests::rangeSettersWriteFirstAndCount()
{
    // Eight inputs and six outputs leave room to move the ranges beyond the default last channel
    // 3.
    Brennick b(8, 6);
    QCOMPARE(b.nbChannelsIn(), 8);
    QCOMPARE(b.nbChannelsOut(), 6);
    b.readSettings();
    BrennickSpies spies(b);
    // The first input is still 0, so the count becomes 5 - 0 + 1 = 6.
    b.setLastAsioChannelIn(5);
    QCOMPARE(stored("ActiveInputCount"), QVariant(6));
    // Moving the first channel must rewrite the count too, 5 - 2 + 1 = 4; with the old count of 6
    // the next read would put the last channel at 7.
    b.setFirstAsioChannelIn(2);  // last stays 5
    QCOMPARE(b.firstAsioChannelIn(), 2);
    QCOMPARE(b.lastAsioChannelIn(), 5);
    QCOMPARE(stored("FirstActiveInput"), QVariant(2));
    QCOMPARE(stored("ActiveInputCount"), QVariant(4));
    b.setFirstAsioChannelOut(1);
    QCOMPARE(stored("FirstActiveOutput"), QVariant(1));
    QCOMPARE(stored("ActiveOutputCount"), QVariant(3));  // last 3
    // First and last are now both 1, a range of one channel: 1 - 1 + 1 = 1.
    b.setLastAsioChannelOut(1);
    QCOMPARE(stored("ActiveOutputCount"), QVariant(1));
    QCOMPARE(spies.counts().mid(5), QList<int>({1, 1, 1, 1}));
    // Setting the values already held, and then reading back what the setters wrote, must add no
    // signal to the counts above.
    b.setFirstAsioChannelIn(2);
    b.setLastAsioChannelOut(1);
    b.readSettings();
    QCOMPARE(spies.counts(), QList<int>({0, 0, 0, 0, 0, 1, 1, 1, 1}));
}

void AsioSettingsTests::changeByAnotherProgramAppearsAtTheNextRead()
{
    Brennick b;
    b.readSettings();
    BrennickSpies spies(b);
    // Sample size 1 (24 bits), direct control and the whole output range repeat the defaults
    // already read; the other values differ, apart from the first input.
    QVERIFY(AsioStore::writeAsDriver(Key::Settings, {"BufferSize=512", "SampleSize=1", "LTCFrameRate=3",
                                                     "DirectControl=true", "BoostPriority=false",
                                                     "FirstActiveInput=0", "ActiveInputCount=2",
                                                     "FirstActiveOutput=0", "ActiveOutputCount=4"}));
    b.readSettings();
    QCOMPARE(b.bufferSize(), Brennick::Samples512);
    QCOMPARE(b.ltcFrameRate(), Brennick::Frames30);
    QVERIFY(!b.boostPriority());
    // First 0 and count 2 give 0 + 2 - 1 = 1.
    QCOMPARE(b.lastAsioChannelIn(), 1);
    // Only the buffer size, frame rate, boost switch and last input signal, though every key was
    // written: the model compares values, not writes.
    QCOMPARE(spies.counts(), QList<int>({1, 0, 1, 0, 1, 0, 1, 0, 0}));
}

void AsioSettingsTests::groupsShareOneSetOfSettings()
{
    DetectedCards d({k1(true, "01234"), k1(false, "04321")});
    QCOMPARE(d.manager.nbGroups(), 2);
    Brennick* first = d.manager.group(0)->brennick();
    Brennick* second = d.manager.group(1)->brennick();
    // Each group owns an object of its own, so the two can agree only by way of the store.
    QVERIFY(first && second && first != second);
    QCOMPARE(first->parent(), d.manager.group(0));
    // The settings timer's first tick creates the defaults for both.
    QTRY_COMPARE(first->bufferSize(), Brennick::Samples48);
    QTRY_COMPARE(second->bufferSize(), Brennick::Samples48);

    // The spy starts once both objects hold the defaults, so the signal it waits for can only stem
    // from the write through the first group.
    QSignalSpy secondBuffer(second, &Brennick::bufferSizeChanged);
    first->setBufferSize(Brennick::Samples1024);
    // wait() runs the event loop, which lets the settings timer tick; nothing here calls
    // readSettings() on the second object.
    QVERIFY(secondBuffer.wait(1000));
    QCOMPARE(second->bufferSize(), Brennick::Samples1024);
    // The last output stays 3, so the store gets first 1 and count 3, and the other group works
    // out 1 + 3 - 1 = 3 again.
    second->setFirstAsioChannelOut(1);
    QTRY_COMPARE(first->firstAsioChannelOut(), 1);
    QCOMPARE(first->lastAsioChannelOut(), 3);
    QCOMPARE(stored("ActiveOutputCount"), QVariant(3));
    // None of this may have raised a message box.
    QCOMPARE(d.boxes.count(), 0);
}
