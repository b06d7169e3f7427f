// The event thread against a running ostrel-machine: GPI toggles, clock
// changes and indicator records of a known signal reach the callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "event_recorder.h"
#include "machine_session.h"

using namespace Ostrel;
using namespace Ostrel::Enum;
using quillane_test::countOf;
using quillane_test::MachineSession;
using quillane_test::onEvent;
using quillane_test::Recorder;

namespace {

class ApiMachineEvents : public ::testing::Test {
protected:
    void SetUp() override { quillane_test::recorder = &rec; }
    void TearDown() override { quillane_test::recorder = nullptr; }
    Recorder rec;
};

TEST_F(ApiMachineEvents, GpiEventsOnTheFirstCycleThenPerToggle)
{
    MachineSession m({"k1-mic", "k1"});
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    // The indicator events, one every tenth card visit (every fifth cycle
    // with two cards), mark the cycles that passed after the toggle.
    ASSERT_EQ(s.subscribe(GpiStateChanged, &onEvent<GpiStateChanged>), Subscribed);
    ASSERT_EQ(s.subscribe(ChannelIndicatorsReady, &onEvent<ChannelIndicatorsReady>), Subscribed);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return countOf(v, GpiStateChanged) >= 4; }));
    m.control("gpi 1 0 1");
    ASSERT_TRUE(rec.waitFor([](auto& v) { return countOf(v, GpiStateChanged) >= 5; }));
    size_t marks = rec.count(ChannelIndicatorsReady);
    // Three marks more: at least ten more cycles.
    ASSERT_TRUE(rec.waitFor([&](auto& v) { return countOf(v, ChannelIndicatorsReady) >= marks + 3; }));
    EXPECT_EQ(s.unsubscibe(GpiStateChanged), Unsubscribed);
    EXPECT_EQ(s.unsubscibe(ChannelIndicatorsReady), Unsubscribed);

    // The GPI events up to that mark: both inputs of both cards on the
    // first cycle, then the toggle once.
    std::vector<quillane_test::Event> gpi;
    {
        std::lock_guard<std::mutex> g(rec.lock);
        size_t seenMarks = 0;
        for (auto& e : rec.events) {
            if (e.kind == ChannelIndicatorsReady && ++seenMarks == marks + 3)
                break;
            if (e.kind == GpiStateChanged)
                gpi.push_back(e);
        }
    }
    ASSERT_EQ(gpi.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gpi[i].e.cardIndex, i / 2);
        EXPECT_EQ(gpi[i].e.item, i % 2);
        EXPECT_EQ(gpi[i].e.value, 0u);
    }
    EXPECT_EQ(gpi[4].e.cardIndex, 1u);
    EXPECT_EQ(gpi[4].e.item, 0u);
    EXPECT_EQ(gpi[4].e.value, 1u);
}

TEST_F(ApiMachineEvents, ClockSourceAndFrequencyChanges)
{
    MachineSession m({"k1"});
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    ASSERT_EQ(s[0].setClockPriorities({0, 4, 4}), Success);
    ASSERT_EQ(s.subscribe(ClockSourceChanged, &onEvent<ClockSourceChanged>), Subscribed);
    ASSERT_EQ(s.subscribe(ClockFrequencyChanged, &onEvent<ClockFrequencyChanged>), Subscribed);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return v.size() >= 2; }));
    m.control("sync 0 0 44100");
    ASSERT_TRUE(rec.waitFor([](auto& v) {
        return countOf(v, ClockSourceChanged) >= 2 && countOf(v, ClockFrequencyChanged) >= 2;
    }));
    s.unsubscibe(ClockSourceChanged);
    s.unsubscibe(ClockFrequencyChanged);
    auto sources = rec.ofKind(ClockSourceChanged);
    auto rates = rec.ofKind(ClockFrequencyChanged);
    EXPECT_EQ(sources[0].e.item, 3u);
    EXPECT_EQ(sources[1].e.item, 0u);
    EXPECT_EQ(rates[0].e.item, 48000u);
    EXPECT_EQ(rates[1].e.item, 44100u);
}

TEST_F(ApiMachineEvents, IndicatorRecords)
{
    MachineSession m({"k1-mic,in0=sine:1000:0"});
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    // The card's clock is held and stepped 100 ms at a time, so that frames
    // pass only between the event thread's reads: a window then holds the
    // frames of whole steps (or none, read as the floor, which measures
    // nothing). A step that lands inside one read spoils that window and the
    // next; the median of the measuring windows stands for the signal.
    m.control("clock 0 hold");
    ASSERT_EQ(s.setVumetersPollingRate(10), Success);
    ASSERT_EQ(s.subscribe(ChannelIndicatorsReady, &onEvent<ChannelIndicatorsReady>), Subscribed);
    for (size_t steps = 0; steps < 8; ++steps) {
        size_t seen = rec.ofKind(ChannelIndicatorsReady).size();
        m.control("clock 0 step 4800");
        ASSERT_TRUE(rec.waitFor([&](auto& v) { return v.size() >= seen + 2; }));  // one read wholly after the step
    }
    s.unsubscibe(ChannelIndicatorsReady);
    m.control("clock 0 run");
    std::lock_guard<std::mutex> g(rec.lock);
    ASSERT_EQ(rec.lastIndicators.size(), 16u);
    EXPECT_EQ(rec.events.back().e.item, 16u);
    std::vector<float> vu, peak;
    for (size_t i = 1; i < rec.allIndicators.size(); ++i) {
        EXPECT_EQ(rec.allIndicators[i][5].preVu, -INFINITY);
        if (rec.allIndicators[i][4].preVu == -INFINITY)
            continue;  // a window without frames
        vu.push_back(rec.allIndicators[i][4].preVu);
        peak.push_back(rec.allIndicators[i][4].prePeak);
    }
    ASSERT_GE(vu.size(), 4u) << "most steps give a measuring window";
    std::sort(vu.begin(), vu.end());
    std::sort(peak.begin(), peak.end());
    EXPECT_NEAR(vu[vu.size() / 2], -3.01f, 0.3);
    EXPECT_NEAR(peak[peak.size() / 2], 0.0f, 0.3);
}

TEST_F(ApiMachineEvents, LastUnsubscriptionInsideACallback)
{
    MachineSession m({"k1"});
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    rec.action = [&](int, fetchReturn_) { EXPECT_EQ(s.unsubscibe(GpoStateChanged), Unsubscribed); };
    ASSERT_EQ(s.subscribe(GpoStateChanged, &onEvent<GpoStateChanged>), Subscribed);
    ASSERT_TRUE(rec.waitFor([](auto& v) { return !v.empty(); }));
    ASSERT_TRUE(quillane_test::waitForThreadEnd(rec.eventThread()));
    EXPECT_EQ(rec.count(GpoStateChanged), 1u);
    {
        std::lock_guard<std::mutex> g(rec.lock);
        rec.action = nullptr;
    }
    // The list can be rebuilt now that the thread is gone.
    s.update();
    EXPECT_EQ(s.getAmount(), 1u);
}

}  // namespace
