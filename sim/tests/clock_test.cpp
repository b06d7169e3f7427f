// The clock: source selection from the priority list and the signals
// present, the sync status registers, and the rate requested in the clock
// configuration register.
#include <chrono>
#include <optional>
#include <thread>

#include "card_fixture.h"

namespace simtest {
namespace {

constexpr uint32_t kClockConfig = reg::kControl + reg::kCtlClockConfig;
constexpr uint32_t kPriorities = reg::kMcu + reg::kMcuPriorities;
constexpr uint32_t kClockControl = reg::kMcu + reg::kMcuClockControl;

// Packs three source codes, four bits each, with the first choice lowest: priorities(0, 1, 3) is
// 0x310. In these tests 0 is word clock, 1 AES11, 2 digital audio and 3 the internal clock. A code
// above 15 would spill into its neighbour.
uint32_t priorities(unsigned p0, unsigned p1, unsigned p2) { return p2 << 8 | p1 << 4 | p0; }

// An empty optional means no signal at that input. The case tables below fill the members by
// position: word clock, AES11, digital audio.
struct Signals {
    std::optional<uint32_t> wordClock, aes11, digital;  // rate of a present signal
};

struct SelectionCase {
    const char* name;
    uint32_t priorities;
    uint32_t control;
    Signals signals;
    unsigned source;
    uint32_t rate;
};

class ClockTest : public CardTest {
protected:
    // Sets all three inputs every time, so an input left empty in s loses any signal it had
    // before.
    void apply(const Signals& s)
    {
        auto set = [&](sim::SyncInput in, std::optional<uint32_t> rate) {
            card->setSyncInput(in, sim::SyncSignal{rate.has_value(), rate.value_or(0)});
        };
        set(sim::SyncInput::WordClock, s.wordClock);
        set(sim::SyncInput::Aes11, s.aes11);
        set(sim::SyncInput::DigitalAudio, s.digital);
    }
};

TEST_F(ClockTest, SourceComesFromPrioritiesAndSignals)
{
    // Each case gives the list, the control value and the signals, then the expected source and
    // rate. In "second choice present" code 0 has no signal, so code 1 wins with its 44100. When
    // no listed source is usable, the result is code 3 at 48000, even if 3 is not in the list. The
    // 22050 signal is present but has no usable frequency, so it is passed over like a missing
    // one.
    const SelectionCase cases[] = {
        {"internal first", priorities(3, 0, 1), 3, {96000, {}, {}}, 3, 48000},
        {"word clock first and present", priorities(0, 1, 3), 3, {96000, {}, {}}, 0, 96000},
        {"nothing present", priorities(0, 1, 3), 3, {}, 3, 48000},
        {"second choice present", priorities(0, 1, 3), 3, {{}, 44100, {}}, 1, 44100},
        {"first of two present", priorities(2, 0, 3), 3, {48000, {}, 192000}, 2, 192000},
        {"no internal listed, nothing present", priorities(0, 1, 2), 3, {}, 3, 48000},
        {"rate the receiver cannot measure", priorities(0, 3, 3), 3, {22050, {}, {}}, 3, 48000},
        {"selection switched off", priorities(0, 1, 3), 0, {96000, 44100, {}}, 3, 48000},
        {"unknown code skipped", priorities(5, 1, 3), 3, {96000, 88200, {}}, 1, 88200},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new card for each case, so neither source nor rate carries over from the one before.
        makeCard(sim::CardConfig{});
        apply(c.signals);
        // Selection is switched off while the list is written, and the control value under test
        // goes in last, when signals and priorities are complete.
        regs->user(kClockControl, 0);
        regs->user(kPriorities, c.priorities);
        regs->user(kClockControl, c.control);
        const uint32_t cfg = regs->user(kClockConfig);
        // Bits 21 to 23 hold the current source and bits 16 to 20 the code of the current rate.
        EXPECT_EQ((cfg >> 21) & 7, c.source);
        EXPECT_EQ(card->clockSource(), c.source);
        EXPECT_EQ(card->sampleRate(), c.rate);
        // Pairs of rate and code, hence the step of two. A rate missing from this list would pass
        // without its code being checked, so a new case with another rate needs a pair here.
        const uint32_t codes[] = {32000, 5, 44100, 6, 48000, 7, 88200, 14, 96000, 15, 192000, 23};
        for (size_t i = 0; i < std::size(codes); i += 2) {
            if (codes[i] == c.rate) {
                EXPECT_EQ((cfg >> 16) & 31, codes[i + 1]);
            }
        }
    }
}

TEST_F(ClockTest, SyncStatusRegistersReportSignalLockAndFrequency)
{
    struct Case {
        std::optional<uint32_t> rate;
        uint32_t status;
    };
    // Bit 8 reports a signal, bit 4 lock, and the low four bits the frequency code: 44100 reads
    // 0x111. 22050 and 47000 read 0x103, a signal without lock, which shows that a rate is not
    // rounded to the nearest known one.
    const Case cases[] = {
        {{}, 0x000},   {32000, 0x110},  {44100, 0x111},  {48000, 0x112},  {64000, 0x114}, {88200, 0x115},
        {96000, 0x116}, {128000, 0x118}, {176400, 0x119}, {192000, 0x11A}, {22050, 0x103}, {47000, 0x103},
    };
    for (const Case& c : cases) {
        card->setSyncInput(sim::SyncInput::Aes11, sim::SyncSignal{c.rate.has_value(), c.rate.value_or(0)});
        EXPECT_EQ(regs->user(reg::kControl + 0x30), c.status) << c.rate.value_or(0);
        // The registers on either side belong to other inputs and must not react to the AES11
        // signal.
        EXPECT_EQ(regs->user(reg::kControl + 0x2C), 0u);
        EXPECT_EQ(regs->user(reg::kControl + 0x34), 0u);
    }
}

TEST_F(ClockTest, OverriddenStatusIsReadAsIsAndNeverClocksTheCard)
{
    card->setSyncInput(sim::SyncInput::WordClock, {true, 48000});
    card->overrideSyncStatus(sim::SyncInput::WordClock, 0x11C);  // frequency code 12: invalid
    // Only word clock and the internal clock are listed, so source 3 means that the word clock was
    // rejected although its signal and lock bits are set.
    regs->user(kPriorities, priorities(0, 3, 3));
    EXPECT_EQ(regs->user(reg::kControl + 0x2C), 0x11Cu);
    EXPECT_EQ(card->clockSource(), 3u);
    // Ending the override brings back the status of the 48000 signal, which was there all along,
    // and the source is chosen again without a register write.
    card->overrideSyncStatus(sim::SyncInput::WordClock, std::nullopt);
    EXPECT_EQ(regs->user(reg::kControl + 0x2C), 0x112u);
    EXPECT_EQ(card->clockSource(), 0u);
}

TEST_F(ClockTest, LosingTheActiveSignalFallsBackToTheInternalClock)
{
    regs->user(kClockConfig, 15);  // internal clock at 96000
    regs->user(kPriorities, priorities(0, 3, 3));
    card->setSyncInput(sim::SyncInput::WordClock, {true, 44100});
    EXPECT_EQ(card->sampleRate(), 44100u);
    // The signal is marked absent while its rate still says 44100, so presence alone must decide.
    // The internal clock then returns at the 96000 requested earlier, not at its power-on rate.
    card->setSyncInput(sim::SyncInput::WordClock, {false, 44100});
    EXPECT_EQ(card->clockSource(), 3u);
    EXPECT_EQ(card->sampleRate(), 96000u);
}

TEST_F(ClockTest, RequestedRateCodes)
{
    struct Case {
        uint32_t code;
        uint32_t rate;  // internal clock after the write
    };
    // The order matters, since one card runs through the whole table: codes 9 and 31 keep the
    // 176400 that code 22 has just set.
    const Case cases[] = {{0, 8000},     {1, 11025},    {4, 24000},
                          {13, 64000},   {21, 128000},  {23, 192000},
                          {22, 176400},  {9, 176400},   {31, 176400}};  // codes naming no rate change nothing
    for (const Case& c : cases) {
        regs->user(kClockConfig, c.code);
        // The low five bits return the request as written, even when it names no rate, while bits
        // 16 to 20 show the rate in use. After code 9 they read 9 and 22.
        EXPECT_EQ(regs->user(kClockConfig) & 31, c.code);
        EXPECT_EQ(card->sampleRate(), c.rate) << c.code;
        EXPECT_EQ((regs->user(kClockConfig) >> 16) & 31, c.code == 9 || c.code == 31 ? 22u : c.code);
    }
}

TEST_F(ClockTest, CurrentFieldsAreReadOnlyAndOtherBitsAreKept)
{
    regs->user(kClockConfig, 0x7FFFFFE0 | 15);
    const uint32_t v = regs->user(kClockConfig);
    // The mask leaves out bits 16 to 23, the current rate and source. They were written as ones
    // but read 0x6F, checked next.
    EXPECT_EQ(v & 0x7F00FFFF, 0x7F00FFEFu);
    EXPECT_EQ((v >> 16) & 0xFF, 15u | 3u << 5);  // current rate 96000, internal
}

TEST_F(ClockTest, ChangedFlagMarksASwitchUntilWrittenZero)
{
    EXPECT_FALSE(regs->user(kClockConfig) & reg::kClkChanged);
    // The fresh card runs at 48000, so code 15 is a real change of rate and raises the flag.
    regs->user(kClockConfig, 15);
    uint32_t v = regs->user(kClockConfig);
    EXPECT_TRUE(v & reg::kClkChanged);
    regs->user(kClockConfig, v);  // writing 1 keeps it
    EXPECT_TRUE(regs->user(kClockConfig) & reg::kClkChanged);
    // The rest of v is written back unchanged, so the request stays at code 15 and the write does
    // not itself cause a switch that would raise the flag again.
    regs->user(kClockConfig, v & ~reg::kClkChanged);
    EXPECT_FALSE(regs->user(kClockConfig) & reg::kClkChanged);
    regs->user(kClockConfig, 15);  // same rate: no change
    EXPECT_FALSE(regs->user(kClockConfig) & reg::kClkChanged);
}

// The machine's clock thread ticks as many frames as the layer's clock says
// are due at the current rate. The test steps the virtual clock and waits
// until the thread has caught up; once stopped, the thread is gone, so a step
// of the clock then moves nothing.
TEST_F(ClockTest, RealTimeClockFollowsTheLayerClock)
{
    // The thread's catching up is the condition; the bound only ends a hung test.
    auto waitForFrames = [&](uint64_t frames) {
        // The limit uses the machine's steady clock because the virtual clock stands still while
        // this loop runs.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (card->stats().frames < frames && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        return card->stats().frames;
    };
    card->startRealTime();
    wait(10'000'000);
    // 10 ms at 48000 Hz are 480 frames. The test waits for them before it changes the rate, so
    // that this step is counted at the old rate. The next 10 ms at 96000 Hz add 960, which makes
    // 1440.
    EXPECT_EQ(waitForFrames(480), 480u);
    regs->user(kClockConfig, 15);  // 96000 Hz
    wait(10'000'000);
    EXPECT_EQ(waitForFrames(1440), 1440u);
    card->stopRealTime();
    wait(10'000'000);
    EXPECT_EQ(card->stats().frames, 1440u);
}

}  // namespace
}  // namespace simtest
