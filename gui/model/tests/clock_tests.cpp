// The clock model against a real machine: sources, priorities and the
// internal sampling rate.
#include "clock_tests.h"

#include <QSignalSpy>
#include <QTest>

#include "detected_cards.h"
#include "quillane/quillane.h"

namespace {

// A clock hangs off a cards group, not a card. The tests here use one card each, so the default
// group 0 is the one they want.
Clock* clockOf(DetectedCards& d, int group = 0) { return d.manager.group(group)->clock(); }

// Asks the card itself, not the model, so a test can tell what was really written from what the
// model merely shows. The struct starts zeroed, so no field is ever read uninitialised.
Ostrel::CardClockPriorities_ priorities(Card* card)
{
    Ostrel::CardClockPriorities_ p{};
    card->api()->getClockPrioritiesCode(&p);
    return p;
}

}  // namespace

void ClockTests::sourcesAndRates()
{
    DetectedCards d({"k1"});
    Clock* clock = clockOf(d);
    QCOMPARE(clock->nbSources(), 4);
    QCOMPARE(clock->sourcesList(), QStringList({"Word Clock", "AES 11", "Digital Input", "Internal"}));
    QStringList rates = clock->internalSamplingRatesList();
    // Thirteen fixed rates at indexes 0 to 12, then Application at 13. That last entry is no
    // frequency, which is why entryRate gives 0 for it below.
    QCOMPARE(rates.size(), 14);
    QCOMPARE(rates.first(), QStringLiteral("11025 Hz"));
    QCOMPARE(rates[6], QStringLiteral("48000 Hz"));
    QCOMPARE(rates[12], QStringLiteral("192000 Hz"));
    QCOMPARE(rates.last(), QStringLiteral("Application"));
    QCOMPARE(Clock::entryRate(Clock::Fs176400Hz), 176400u);
    QCOMPARE(Clock::entryRate(Clock::Application), 0u);
    // Compares pointers: looking a source up by type must give the same object as looking it up by
    // index.
    QCOMPARE(clock->sourceFromType(SyncSource::AES_11), clock->source(1));
    QCOMPARE(clock->source(1)->type(), SyncSource::AES_11);
    // Fresh card: internal clock first, on the internal clock, not locked.
    QCOMPARE(clock->currentSource(), clock->source(3));
    QCOMPARE(clock->prioritizedSource(), clock->source(3));
    QVERIFY(clock->source(3)->available());
    QVERIFY(!clock->source(0)->available());
    QCOMPARE(clock->source(3)->samplingRate(), 48000u);
}

void ClockTests::rateMatching_data()
{
    QTest::addColumn<uint>("hz");
    QTest::addColumn<int>("entry");
    // The tolerance is 2 Hz with both ends included: 47998 to 48002 give entry 6, while 47997 and
    // 48003 give -1.
    QTest::newRow("exact") << 48000u << 6;
    QTest::newRow("2 Hz below") << 47998u << 6;
    QTest::newRow("2 Hz above") << 48002u << 6;
    QTest::newRow("3 Hz below") << 47997u << -1;
    QTest::newRow("3 Hz above") << 48003u << -1;
    // The tolerance also holds at the ends of the list: 11025 - 2 still finds entry 0 and 192000 +
    // 2 still finds entry 12.
    QTest::newRow("lowest") << 11023u << 0;
    QTest::newRow("highest") << 192002u << 12;
    QTest::newRow("8000 is not offered") << 8000u << -1;
    // Application has entry rate 0, yet a rate of 0 must not match it.
    QTest::newRow("zero") << 0u << -1;
    // Guards against unsigned wrap-around: 0xFFFFFFFF + 2 wraps to 1, and its wrapped distance to
    // Application's 0 is only 1, which would pass for a match.
    QTest::newRow("huge") << 0xFFFFFFFFu << -1;
}

void ClockTests::rateMatching()
{
    QFETCH(uint, hz);
    QFETCH(int, entry);
    QCOMPARE(Clock::matchingEntry(hz), entry);
}

void ClockTests::sourceOutOfRange()
{
    DetectedCards d({"k1"});
    // Valid indexes are 0 to 3. Messages count from 1, so index 4 is reported as source 5.
    // source() shows a box and returns null, whereas sourceAt() below throws to its caller.
    QCOMPARE(clockOf(d)->source(4), nullptr);
    QCOMPARE(d.boxes.texts(), QStringList({"Clock source 5 access : Attempting to access elements out of defined range."}));
    QVERIFY_EXCEPTION_THROWN(clockOf(d)->sourceAt(-1), Error);
    // A rate index outside the 14 entries, from the views: shown, nothing changes.
    QSignalSpy index(clockOf(d), &Clock::internalSamplingRateIndexChanged);
    // The cast makes a value one past Application, which is 13.
    clockOf(d)->setInternalSamplingRateIndex(Clock::InternalSamplingRate(14));
    // This is the second box, right after the one from source(4), so the exception thrown by
    // sourceAt() added none.
    QCOMPARE(d.boxes.texts().value(1), QStringLiteral("Sampling rate 15 access : Attempting to access elements out of defined range."));
    QCOMPARE(index.count(), 0);
    QCOMPARE(clockOf(d)->internalSamplingRateIndex(), Clock::Application);
}

void ClockTests::unlockedCardShowsApplication()
{
    DetectedCards d({"k1"});
    // The lock decides, not the rate: a fresh card runs at 48000 Hz, but as it is not locked the
    // index is Application and not entry 6.
    QCOMPARE(clockOf(d)->internalSamplingRateIndex(), Clock::Application);
}

// A rate locked by another program reaches the model within a poll, and so
// does its unlock.
void ClockTests::otherProgramsLockIsTakenOver()
{
    DetectedCards d({"k1"});
    Clock* clock = clockOf(d);
    QSignalSpy index(clock, &Clock::internalSamplingRateIndexChanged);
    QSignalSpy config(clock, &Clock::configChanged);
    QCOMPARE(runPeer({"0", "lock", "44100"}), 0);
    // Waiting runs the event loop, which lets the poll timer fire. The 5000 ms is an upper limit,
    // not a delay.
    QVERIFY(index.wait(5000));
    QCOMPARE(clock->internalSamplingRateIndex(), Clock::Fs44100Hz);
    QCOMPARE(index.count(), 1);
    QCOMPARE(config.count(), 1);
    QCOMPARE(runPeer({"0", "unlock"}), 0);
    QVERIFY(index.wait(5000));
    QCOMPARE(clock->internalSamplingRateIndex(), Clock::Application);
    QCOMPARE(index.count(), 2);
    QCOMPARE(d.boxes.count(), 0);
}

void ClockTests::unmatchedRateKeepsTheIndex()
{
    DetectedCards d({"k1"});
    Clock* clock = clockOf(d);
    // Starts from a rate other than the default, so that a kept index can be told from one that
    // fell back to Application.
    clock->setInternalSamplingRateIndex(Clock::Fs32000Hz);
    QCOMPARE(clock->internalSamplingRateIndex(), Clock::Fs32000Hz);
    QSignalSpy index(clock, &Clock::internalSamplingRateIndexChanged);
    QCOMPARE(runPeer({"0", "lock", "8000"}), 0);  // no entry offers 8000 Hz
    // A signal that must not come cannot be waited for, so the test lets three polls pass before
    // it counts.
    QVERIFY(d.waitPolls(3));
    QCOMPARE(index.count(), 0);
    QCOMPARE(clock->internalSamplingRateIndex(), Clock::Fs32000Hz);
}

void ClockTests::selectingARateLocksTheCard()
{
    DetectedCards d({"k1"});
    Clock* clock = clockOf(d);
    Card* card = d.manager.card(0);
    QSignalSpy index(clock, &Clock::internalSamplingRateIndexChanged);
    // Spied on the group, so this also checks that the clock's change is relayed upwards.
    QSignalSpy config(d.manager.group(0), &CardsGroup::configChanged);
    clock->setInternalSamplingRateIndex(Clock::Fs96000Hz);
    QCOMPARE(index.count(), 1);
    QCOMPARE(index.first().at(0).value<Clock::InternalSamplingRate>(), Clock::Fs96000Hz);
    QCOMPARE(config.count(), 1);
    // Both start at values that would fail the checks, so a pass means the card reported them.
    unsigned long rate = 0;
    bool locked = false;
    QCOMPARE(int(card->api()->getSamplingRate(&rate, &locked)), 0);
    QCOMPARE(rate, 96000ul);
    QVERIFY(locked);
    // Selecting the current entry again is not a change and emits nothing.
    clock->setInternalSamplingRateIndex(Clock::Fs96000Hz);
    QCOMPARE(index.count(), 1);
    // Application gives the rate back to other programs: the card must end up unlocked, and its
    // rate is not checked.
    clock->setInternalSamplingRateIndex(Clock::Application);
    QCOMPARE(index.count(), 2);
    QCOMPARE(int(card->api()->getSamplingRate(&rate, &locked)), 0);
    QVERIFY(!locked);
    QCOMPARE(d.boxes.count(), 0);
}

// The card follows word clock (set by another program), so it refuses any
// other rate: one box, and the index is emitted again with what the card
// really has (unlocked: Application), so the selector goes back.
void ClockTests::refusedRateIsReportedAndPutBack()
{
    DetectedCards d({"k1"});
    Clock* clock = clockOf(d);
    // Source 0 gets its signal first, then the priorities put it ahead of internal (index 3), so
    // the card has a 44100 Hz clock to follow.
    d.machine.control("sync 0 0 44100");
    QCOMPARE(runPeer({"0", "priorities", "0", "3", "3"}), 0);
    // The refusal depends on the card having left its internal clock, so the test waits until a
    // poll shows the switch.
    QTRY_COMPARE(clock->currentSource(), clock->source(0));
    QCOMPARE(clock->internalSamplingRateIndex(), Clock::Application);
    QSignalSpy index(clock, &Clock::internalSamplingRateIndexChanged);
    clock->setInternalSamplingRateIndex(Clock::Fs96000Hz);
    QCOMPARE(d.boxes.count(), 1);
    QCOMPARE(d.boxes.boxes().first().title, QStringLiteral("Error"));
    QCOMPARE(d.boxes.texts().first(), QStringLiteral("Sampling rate cannot be changed while card is operated. : API failure."));
    // The index is Application before and after, so a signal sent only on a change of value would
    // not fire here and the selector would stay on 96000 Hz.
    QCOMPARE(index.count(), 1);
    QCOMPARE(index.first().at(0).value<Clock::InternalSamplingRate>(), Clock::Application);
    QCOMPARE(clock->internalSamplingRateIndex(), Clock::Application);
}

void ClockTests::prioritizedSource()
{
    DetectedCards d({"k1"});
    Clock* clock = clockOf(d);
    Card* card = d.manager.card(0);
    // Keeps internal first, as on a fresh card, but with lower priorities 0 and 1 that a needless
    // write would visibly overwrite.
    QCOMPARE(runPeer({"0", "priorities", "3", "0", "1"}), 0);
    QSignalSpy prioritized(clock, &Clock::prioritizedSourceChanged);
    QSignalSpy config(clock, &Clock::configChanged);
    // Already first: nothing is written (a write would give 3, 3, 3).
    clock->setPrioritizedSource(clock->source(3));
    QCOMPARE(prioritized.count(), 0);
    QVERIFY(d.waitPolls(1));
    auto p = priorities(card);
    QCOMPARE(QList<int>({p.first, p.second, p.third}), QList<int>({3, 0, 1}));
    // The chosen source first, the lower two none (the card keeps internal).
    clock->setPrioritizedSource(clock->source(1));
    QCOMPARE(prioritized.count(), 1);
    QCOMPARE(config.count(), 1);
    p = priorities(card);
    QCOMPARE(QList<int>({p.first, p.second, p.third}), QList<int>({1, 3, 3}));
    // Another program's choice comes back within a poll.
    QCOMPARE(runPeer({"0", "priorities", "2", "3", "3"}), 0);
    QVERIFY(prioritized.wait(5000));
    QCOMPARE(clock->prioritizedSource(), clock->source(2));
    QCOMPARE(d.boxes.count(), 0);
}

void ClockTests::currentSourceFollowsTheCard()
{
    DetectedCards d({"k1"});
    Clock* clock = clockOf(d);
    SyncSource* word = clock->source(0);
    QSignalSpy available(word, &SyncSource::availableChanged);
    QSignalSpy current(clock, &Clock::currentSourceChanged);
    QSignalSpy config(clock, &Clock::configChanged);
    d.machine.control("sync 0 0 48000");
    QVERIFY(available.wait(5000));
    QCOMPARE(available.count(), 1);
    QCOMPARE(current.count(), 0);  // internal still first
    clock->setPrioritizedSource(word);
    // The priority is set at once, but the current source is what the card reports, so it arrives
    // with a later poll. The lock is waited for separately.
    QTRY_COMPARE(clock->currentSource(), word);
    QTRY_VERIFY(word->locked());
    QCOMPARE(word->samplingRate(), 48000u);
    // Exactly one change, from internal straight to word clock, with no other source shown in
    // between.
    QCOMPARE(current.count(), 1);
    QCOMPARE(config.count(), 1);  // the priority only: the current source is status
}
