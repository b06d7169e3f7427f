// The event thread over simulated cards: subscriptions, what each cycle
// polls, which changes are reported, the indicator rotation, and stopping,
// also from inside a callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "event_recorder.h"
#include "fake_device.h"
#include "ostrel_impl.h"

using namespace Ostrel;
using namespace Ostrel::Enum;
using Ostrel::detail::OstrelImpl;
using quillane_test::FakeCard;
using quillane_test::FakeDeviceScope;
using quillane_test::Event;
using quillane_test::Recorder;
using quillane_test::onEvent;
using quillane_test::recorder;
using quillane_test::countOf;

namespace {

// Waits until the card has been polled `n` more times for `command`.
bool waitForPolls(FakeCard& card, uint32_t command, size_t n)
{
    // The count is read first and turned into a total: with 4 polls logged and n = 6 it waits for
    // the 10th. A request is counted when it arrives, before it is answered.
    return card.waitForRequests(command, card.count(command) + n);
}

// Fixture for a system object over simulated cards. Members are destroyed in reverse order, so the
// system goes before the cards its handles point to, before the recorder its callbacks use, and
// before the scope that routes device calls to the simulation.
class Events : public ::testing::Test {
protected:
    void SetUp() override { recorder = &rec; }
    void TearDown() override
    {
        // The system goes first because that stops the event thread; a callback that ran after the
        // next line would go through a null recorder.
        system.reset();
        recorder = nullptr;
    }
    // A system object over `n` simulated K1 cards.
    OstrelImpl& open(size_t n)
    {
        // The handle is the FakeCard's own address, so each card is held by pointer and does not
        // move when the vector grows.
        for (size_t i = 0; i < n; ++i)
            fakes.push_back(std::make_unique<FakeCard>());
        std::vector<Card> cards;
        for (size_t i = 0; i < n; ++i) {
            cards.emplace_back(i, fakes[i]->handle());
            cards.back().fill();
            // Drops what was logged while the card was filled, so the tests count only what the
            // system object sends.
            fakes[i]->clearLog();
        }
        system = std::make_unique<OstrelImpl>(std::move(cards));
        return *system;
    }

    FakeDeviceScope scope;
    Recorder rec;
    std::vector<std::unique_ptr<FakeCard>> fakes;
    std::unique_ptr<OstrelImpl> system;
};

TEST_F(Events, PollingRates)
{
    OstrelImpl& s = open(0);
    // Both ends of the range are accepted: 10 and 5000 pass, 9 and 5001 do not. The last row
    // leaves 15 in force for the read that follows.
    const std::pair<unsigned long, OstrelErrorCode_> cases[] = {
        {9, InvalidEventPollingRate}, {10, EventPollingRateSet}, {5000, EventPollingRateSet},
        {5001, InvalidEventPollingRate}, {0, InvalidEventPollingRate}, {15, EventPollingRateSet},
    };
    for (auto [ms, result] : cases)
        EXPECT_EQ(s.setEventPollingRate(ms), result) << ms;
    unsigned long ms = 0, n = 0;
    EXPECT_EQ(s.getEventPollingRate(&ms), Success);
    EXPECT_EQ(ms, 15u);

    EXPECT_EQ(s.setEventPollingRate(10), EventPollingRateSet);
    // This rate counts card visits per indicator fetch, not milliseconds, so 3 is fine here while
    // 0 is refused. Reading back 3 and 10 shows that the two settings are kept apart.
    EXPECT_EQ(s.setVumetersPollingRate(0), InvalidVumetersPollingRate);
    EXPECT_EQ(s.setVumetersPollingRate(3), Success);
    EXPECT_EQ(s.getVumetersPollingRate(&n), Success);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(s.getEventPollingRate(&ms), Success);
    EXPECT_EQ(ms, 10u);
    EXPECT_EQ(s.getEventPollingRate(nullptr), InvalidParameter);
    EXPECT_EQ(s.getVumetersPollingRate(nullptr), InvalidParameter);
}

TEST_F(Events, SubscriptionResults)
{
    OstrelImpl& s = open(1);
    // An unknown property and a null callback give different errors, and neither starts the
    // thread.
    EXPECT_EQ(s.subscribe(subProperties_(5), &onEvent<0>), InvalidSubscription);
    EXPECT_EQ(s.subscribe(subProperties_(-1), &onEvent<0>), InvalidSubscription);
    EXPECT_EQ(s.subscribe(GpiStateChanged, nullptr), InvalidParameter);
    EXPECT_FALSE(s.eventThreadRunning());

    EXPECT_EQ(s.subscribe(GpiStateChanged, &onEvent<0>), Subscribed);
    EXPECT_TRUE(s.eventThreadRunning());
    // A second subscription to the same property takes the place of the first, so one
    // unsubscription further down is enough to end the thread.
    EXPECT_EQ(s.subscribe(GpiStateChanged, &onEvent<0>), SubscriptionReplaced);
    // Unsubscribing reports success even for an unknown property or one without a subscription,
    // and leaves the thread alone while another subscription is active.
    EXPECT_EQ(s.unsubscibe(subProperties_(5)), Unsubscribed);
    EXPECT_EQ(s.unsubscibe(GpoStateChanged), Unsubscribed);  // never subscribed
    EXPECT_TRUE(s.eventThreadRunning());
    EXPECT_EQ(s.unsubscibe(GpiStateChanged), Unsubscribed);
    EXPECT_FALSE(s.eventThreadRunning());
}

TEST_F(Events, GpiFirstCycleThenOneEventPerToggle)
{
    OstrelImpl& s = open(1);
    FakeCard& card = *fakes[0];
    // The template argument is only the kind the recorder stores; it has to match the subscribed
    // property for ofKind() to find the events.
    ASSERT_EQ(s.subscribe(GpiStateChanged, &onEvent<GpiStateChanged>), Subscribed);
    // Both inputs are reported on the first cycle: their state was unknown.
    ASSERT_TRUE(rec.waitFor([](auto& v) { return v.size() >= 2; }));
    // Two inputs are read per cycle, so six more requests are about three cycles. The count
    // staying at 2 shows that unchanged inputs are not reported again.
    ASSERT_TRUE(waitForPolls(card, 9, 6));
    auto first = rec.ofKind(GpiStateChanged);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].e.item, 0u);
    EXPECT_EQ(first[1].e.item, 1u);
    EXPECT_EQ(first[0].e.value, 0u);
    EXPECT_EQ(first[0].e.cardIndex, 0u);

    card.setGpi(0, 1);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return v.size() >= 3; }));
    ASSERT_TRUE(waitForPolls(card, 9, 10));  // five more cycles without a change
    auto all = rec.ofKind(GpiStateChanged);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].e.item, 0u);
    EXPECT_EQ(all[2].e.value, 1u);
}

TEST_F(Events, GpoEventsOutliveTheGpiSubscription)
{
    OstrelImpl& s = open(1);
    FakeCard& card = *fakes[0];
    ASSERT_EQ(s.subscribe(GpiStateChanged, &onEvent<GpiStateChanged>), Subscribed);
    ASSERT_EQ(s.subscribe(GpoStateChanged, &onEvent<GpoStateChanged>), Subscribed);
    // Waits for the first report of both outputs, so that the third GPO event below can only come
    // from the change made to output 1.
    ASSERT_TRUE(rec.waitFor([](auto& v) { return countOf(v, GpoStateChanged) >= 2; }));
    EXPECT_EQ(s.unsubscibe(GpiStateChanged), Unsubscribed);
    {
        // The event thread reads the same fields while it polls, so the test changes them under
        // the card's lock.
        std::lock_guard<std::mutex> g(card.lock);
        card.gpo[1] = 1;
    }
    ASSERT_TRUE(rec.waitFor([](auto& v) { return countOf(v, GpoStateChanged) >= 3; }));
    EXPECT_EQ(rec.ofKind(GpoStateChanged).back().e.item, 1u);
    EXPECT_TRUE(s.eventThreadRunning());

    EXPECT_EQ(s.unsubscibe(GpoStateChanged), Unsubscribed);
    EXPECT_FALSE(s.eventThreadRunning());
    // The thread has ended, and sent nothing after the unsubscription returned.
    size_t requests = card.commands().size();
    ASSERT_TRUE(quillane_test::waitForThreadEnd(rec.eventThread()));
    EXPECT_EQ(card.commands().size(), requests);
    EXPECT_EQ(s.unsubscibe(GpoStateChanged), Unsubscribed);
}

TEST_F(Events, IndicatorsEveryTenthCycle)
{
    OstrelImpl& s = open(1);
    FakeCard& card = *fakes[0];
    ASSERT_EQ(s.subscribe(GpiStateChanged, &onEvent<GpiStateChanged>), Subscribed);
    ASSERT_EQ(s.subscribe(ChannelIndicatorsReady, &onEvent<ChannelIndicatorsReady>), Subscribed);
    // No indicator rate is set in this test, so the gap of ten cycles is the default.
    ASSERT_TRUE(rec.waitFor([](auto& v) { return countOf(v, ChannelIndicatorsReady) >= 3; }));
    s.unsubscibe(GpiStateChanged);
    s.unsubscibe(ChannelIndicatorsReady);

    // Each cycle starts with the GPI polls of the two inputs; note the
    // cycle of each fetch.
    std::vector<uint32_t> log = card.commands();
    std::vector<int> fetchCycles;
    int gpiPolls = 0;
    // Turns the request log into cycle numbers. After the first two GPI polls the count is 2,
    // which gives cycle 0; a fetch seen after 22 polls lies in cycle 10.
    for (uint32_t command : log) {
        gpiPolls += command == 9;
        if (command == 35)
            fetchCycles.push_back(gpiPolls / 2 - 1);
    }
    ASSERT_GE(fetchCycles.size(), 3u);
    // Only the distances are checked, because the first fetch depends on when the second
    // subscription reached the running thread.
    EXPECT_EQ(fetchCycles[1] - fetchCycles[0], 10);
    EXPECT_EQ(fetchCycles[2] - fetchCycles[1], 10);

    auto ind = rec.ofKind(ChannelIndicatorsReady);
    // For this event the item is the number of records and the value is their address, which is
    // how the recorder reads them; hence the check against 0.
    EXPECT_EQ(ind[0].e.item, 16u);
    EXPECT_EQ(ind[0].e.cardIndex, 0u);
    EXPECT_NE(ind[0].e.value, 0u);
}

TEST_F(Events, IndicatorFetchesRotateOverTheCards)
{
    OstrelImpl& s = open(3);
    // The countdown runs over card visits, not cycles. Every second visit fetches: visits 0, 2 and
    // 4 fall on cards 0, 2 and 1, and visit 6 is card 0 again.
    ASSERT_EQ(s.setVumetersPollingRate(2), Success);
    ASSERT_EQ(s.subscribe(ChannelIndicatorsReady, &onEvent<ChannelIndicatorsReady>), Subscribed);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return v.size() >= 6; }));
    s.unsubscibe(ChannelIndicatorsReady);
    auto ind = rec.ofKind(ChannelIndicatorsReady);
    std::vector<uint64_t> cards;
    // Only the first six are compared, since more may arrive before the unsubscription takes
    // effect.
    for (size_t i = 0; i < 6; ++i)
        cards.push_back(ind[i].e.cardIndex);
    // One countdown for all visits: card 0, 2, then 1, then 0, 2 ...
    EXPECT_EQ(cards, (std::vector<uint64_t>{0, 2, 1, 0, 2, 1}));
}

TEST_F(Events, IndicatorRecordsCarryTheCardsLevels)
{
    OstrelImpl& s = open(1);
    // Written without the lock because no event thread exists yet. Only record 0 is set; the
    // others stay zero and serve as silent channels.
    fakes[0]->meters[0] = {0, 0x7FFFFFFF, 1, 901};
    ASSERT_EQ(s.subscribe(ChannelIndicatorsReady, &onEvent<ChannelIndicatorsReady>), Subscribed);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return !v.empty(); }));
    s.unsubscibe(ChannelIndicatorsReady);
    // lastIndicators is read directly here, so the test takes the recorder's lock itself, as
    // ofKind() does elsewhere.
    std::lock_guard<std::mutex> g(rec.lock);
    ASSERT_EQ(rec.lastIndicators.size(), 16u);
    // The value 0x7FFFFFFF arrives as a level of about 0, compared with a tolerance because it is
    // a converted float. The zero record gives minus infinity, not a large negative number.
    EXPECT_NEAR(rec.lastIndicators[0].prePeak, 0.0f, 1e-5);
    EXPECT_TRUE(rec.lastIndicators[0].preClip);
    EXPECT_EQ(rec.lastIndicators[1].prePeak, -INFINITY);
}

TEST_F(Events, ClockChangesArePerCard)
{
    OstrelImpl& s = open(2);
    {
        std::lock_guard<std::mutex> g(fakes[1]->lock);
        fakes[1]->currentClock = 0;  // word clock, locked at 44100
        fakes[1]->locked[0] = true;
        fakes[1]->frequency[0] = 44100;
    }
    // Two subscriptions over two cards make the four first reports awaited below.
    ASSERT_EQ(s.subscribe(ClockSourceChanged, &onEvent<ClockSourceChanged>), Subscribed);
    ASSERT_EQ(s.subscribe(ClockFrequencyChanged, &onEvent<ClockFrequencyChanged>), Subscribed);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return v.size() >= 4; }));
    ASSERT_TRUE(waitForPolls(*fakes[1], 19, 10));
    // One event of each kind per card, not one per cycle although the two
    // cards' clocks differ.
    auto sources = rec.ofKind(ClockSourceChanged);
    auto rates = rec.ofKind(ClockFrequencyChanged);
    ASSERT_EQ(sources.size(), 2u);
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(sources[0].e.item, 3u);
    EXPECT_EQ(sources[1].e.item, 0u);
    EXPECT_EQ(sources[1].e.cardIndex, 1u);
    // Card 1's rate field is still 48000, yet its event says 44100: on word clock the measured
    // frequency is reported. Card 0 runs on its internal clock and follows its rate field, as the
    // change to 96000 below shows.
    EXPECT_EQ(rates[0].e.item, 48000u);
    EXPECT_EQ(rates[1].e.item, 44100u);

    {
        std::lock_guard<std::mutex> g(fakes[0]->lock);
        fakes[0]->rate = 96000;
    }
    ASSERT_TRUE(rec.waitFor([](auto& v) { return countOf(v, ClockFrequencyChanged) >= 3; }));
    EXPECT_EQ(rec.ofKind(ClockFrequencyChanged)[2].e.item, 96000u);
    // A new rate alone must not count as a change of source.
    EXPECT_EQ(rec.count(ClockSourceChanged), 2u);
}

TEST_F(Events, FailuresEndTheirPartOrTheCycle)
{
    OstrelImpl& s = open(2);
    {
        std::lock_guard<std::mutex> g(fakes[0]->lock);
        fakes[0]->failing = {9};
    }
    ASSERT_EQ(s.subscribe(GpiStateChanged, &onEvent<GpiStateChanged>), Subscribed);
    // A failing GPI read ends the GPI part of card 0 only.
    ASSERT_TRUE(rec.waitFor([](auto& v) { return v.size() >= 2; }));
    // Gives card 0 more cycles in which a wrong event could appear before the events are checked.
    ASSERT_TRUE(waitForPolls(*fakes[0], 9, 3));
    for (auto& e : rec.ofKind(GpiStateChanged))
        EXPECT_EQ(e.e.cardIndex, 1u);
    // one try per cycle on card 0, both inputs on card 1
    EXPECT_NEAR(double(fakes[0]->count(9)) * 2, double(fakes[1]->count(9)), 4.0);

    // A failing clock read ends the whole cycle: card 1 is not polled any more.
    ASSERT_EQ(s.subscribe(ClockSourceChanged, &onEvent<ClockSourceChanged>), Subscribed);
    {
        std::lock_guard<std::mutex> g(fakes[0]->lock);
        // Assigning the set also makes GPI reads work again, so the clock read is the only failure
        // left.
        fakes[0]->failing = {19};
    }
    // Once card 0 has failed again, the cycle that was under way has finished with card 1, so the
    // count taken next is settled.
    ASSERT_TRUE(waitForPolls(*fakes[0], 19, 2));
    size_t before = fakes[1]->commands().size();
    ASSERT_TRUE(waitForPolls(*fakes[0], 19, 5));
    EXPECT_EQ(fakes[1]->commands().size(), before);
    EXPECT_TRUE(s.eventThreadRunning());
}

// The last unsubscription from inside a callback ends the thread without
// deadlock or exception; subscribing again starts a new one.
TEST_F(Events, LastUnsubscriptionInsideACallback)
{
    OstrelImpl& s = open(1);
    // The action runs on the event thread, so this unsubscription can't wait for the thread to end
    // without waiting for itself.
    rec.action = [&](int kind, fetchReturn_) {
        if (kind == GpiStateChanged) {
            EXPECT_EQ(s.unsubscibe(GpiStateChanged), Unsubscribed);
        }
    };
    ASSERT_EQ(s.subscribe(GpiStateChanged, &onEvent<GpiStateChanged>), Subscribed);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return !v.empty(); }));
    ASSERT_TRUE(quillane_test::waitForThreadEnd(rec.eventThread()));
    EXPECT_FALSE(s.eventThreadRunning());
    // The callback ran once: the second input of that same cycle was not reported.
    EXPECT_EQ(rec.count(GpiStateChanged), 1u);

    {
        // The recorder copies the action under this lock. Left in place, it would end the new
        // subscription at its first event.
        std::lock_guard<std::mutex> g(rec.lock);
        rec.action = nullptr;
    }
    EXPECT_EQ(s.subscribe(GpiStateChanged, &onEvent<GpiStateChanged>), Subscribed);
    // One event is left from the first run; the new thread adds one for each input, since it
    // starts again with their states unknown.
    ASSERT_TRUE(rec.waitFor([](auto& v) { return v.size() >= 3; }));
    EXPECT_EQ(s.unsubscibe(GpiStateChanged), Unsubscribed);
}

// Destroying the system object from inside a callback (as apiClose there
// would) leaves a thread that touches nothing of it again.
TEST_F(Events, SystemDestroyedInsideACallback)
{
    open(1);
    // The fixture gives up ownership, so the reset in TearDown() finds nothing to delete a second
    // time.
    OstrelImpl* raw = system.release();
    std::atomic<bool> destroyed{false};
    rec.action = [&](int, fetchReturn_) {
        // The exchange lets only the first callback delete the object, even if another one ran.
        if (!destroyed.exchange(true))
            delete raw;
    };
    ASSERT_EQ(raw->subscribe(GpiStateChanged, &onEvent<GpiStateChanged>), Subscribed);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return !v.empty(); }));
    ASSERT_TRUE(quillane_test::waitForThreadEnd(rec.eventThread()));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(rec.count(GpiStateChanged), 1u);
}

TEST_F(Events, DestroyingTheSystemStopsTheThread)
{
    OstrelImpl& s = open(1);
    ASSERT_EQ(s.subscribe(GpoStateChanged, &onEvent<GpoStateChanged>), Subscribed);
    // The first cycle reports both outputs, from the event thread.
    ASSERT_TRUE(rec.waitFor([](auto& v) { return v.size() >= 2; }));
    system.reset();
    // The cards outlive the system, so their logs can still be compared after it is gone.
    size_t requests = fakes[0]->commands().size();
    ASSERT_TRUE(quillane_test::waitForThreadEnd(rec.eventThread()));
    EXPECT_EQ(fakes[0]->commands().size(), requests);
}

}  // namespace
