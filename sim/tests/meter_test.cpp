// The meters, read the way the driver and the API read them: the sample
// counter, then per channel the level accumulator, the peak and its clip
// flag; levels from 20 log10(u32(acc << 16) / elapsed) - 138 and peaks from
// 20 log10(peak / 2^31).
#include <cmath>

#include "ring_fixture.h"

namespace simtest {
namespace {

struct Reading {
    float vu;
    float peak;
    bool clip;
};

class MeterTest : public RingTest {
protected:
    // One indicator read; the first one also closes the windows opened at
    // power-on.
    std::array<Reading, 16> read()
    {
        const uint32_t counter = regs->user(reg::kControl + reg::kCtlSampleCounter);
        const uint32_t elapsed = counter - previous_;
        previous_ = counter;
        std::array<Reading, 16> out{};
        for (unsigned i = 0; i < 16; ++i) {
            uint32_t acc = regs->user(reg::kMeters + 0x0C + 8 * i);
            uint32_t peak = regs->user(reg::kMeters + 0x10 + 8 * i);
            bool clip = regs->user(reg::kMeters + reg::kMeterClipFlags) >> i & 1;
            out[i].vu = 20.0f * std::log10(float(uint32_t(acc << 16)) / float(elapsed)) - 138.0f;
            out[i].peak = 20.0f * std::log10(float(peak) * std::pow(2.0f, -31.0f));
            out[i].clip = clip;
        }
        return out;
    }

    uint32_t previous_ = 0;
};

constexpr float kSineToVu = -3.0103f;

TEST_F(MeterTest, SineLevelsReadTrue)
{
    for (double level : {0.0, -1.0, -6.0, -20.0, -40.0, -60.0}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(card->setInput(0, sim::InputSignal::sine(1000, level)));
        read();
        card->advance(480);
        std::array<Reading, 16> r = read();
        for (unsigned ch : {4u, 12u}) {  // physical input 0, recording 0
            EXPECT_NEAR(r[ch].vu, level + kSineToVu, 0.05);
            EXPECT_NEAR(r[ch].peak, level, 0.02);
            EXPECT_EQ(r[ch].clip, level == 0.0);  // against the 0 dBFS threshold
        }
        EXPECT_EQ(r[5].peak, -INFINITY);
    }
}

TEST_F(MeterTest, AccumulatorCountsInUnitsOf65536)
{
    ASSERT_TRUE(card->setInput(0, sim::InputSignal::sine(1000, 0)));
    read();
    card->advance(4800);  // 100 ms: the accumulator passes 16 bits
    const uint32_t elapsed = regs->user(reg::kControl + reg::kCtlSampleCounter) - previous_;
    const uint32_t acc = regs->user(reg::kMeters + 0x0C + 8 * 4);
    EXPECT_GT(acc, 0xFFFFu);
    EXPECT_NEAR(20 * std::log10(double(acc) * 65536 / elapsed) - 138, kSineToVu, 0.05);
}

TEST_F(MeterTest, ReadingTheAccumulatorClosesTheWindow)
{
    const uint32_t level = reg::kMeters + 0x0C + 8 * 4, peakRegister = reg::kMeters + 0x10 + 8 * 4;
    ASSERT_TRUE(card->setInput(0, sim::InputSignal::sine(1000, -6)));
    read();
    card->advance(480);
    EXPECT_GT(regs->user(level), 0u);
    const uint32_t peak = regs->user(peakRegister);
    EXPECT_NEAR(20 * std::log10(peak / 2147483648.0), -6.0, 0.02);
    // the peak register shows the closed window until the next close
    ASSERT_TRUE(card->setInput(0, sim::InputSignal::sine(1000, 0)));
    card->advance(480);
    EXPECT_EQ(regs->user(peakRegister), peak);
    // a peek shows the running window and changes nothing
    EXPECT_GT(card->peek(sim::Bar::User, peakRegister), peak);
    EXPECT_GT(card->peek(sim::Bar::User, level), 0u);
    EXPECT_GT(regs->user(level), 0u);
    EXPECT_GT(regs->user(peakRegister), peak);
    EXPECT_EQ(regs->user(level), 0u);  // closed at once: an empty window
    EXPECT_EQ(regs->user(peakRegister), 0u);
}

TEST_F(MeterTest, ChannelsSitWhereTheirGainsAreNot)
{
    ASSERT_TRUE(card->setInput(1, sim::InputSignal::sine(1000, -10)));
    regs->user(reg::kAmpIn + 0x0C + 4 * 5, 841);   // physical input 1: -6 dB
    regs->user(reg::kAmpOut + 0x0C + 4 * 5, 841);  // recording 1: -6 dB
    read();
    card->advance(480);
    std::array<Reading, 16> r = read();
    EXPECT_NEAR(r[5].peak, -10.0, 0.02);   // physical input 1, before its gain
    EXPECT_NEAR(r[13].peak, -22.0, 0.02);  // recording 1, after both gains
    for (unsigned ch : {0u, 1u, 4u, 8u, 9u, 12u, 14u})
        EXPECT_EQ(r[ch].peak, -INFINITY) << ch;
}

TEST_F(MeterTest, PlaybackIsMeasuredAsItArrives)
{
    Ring ring4 = ring(4, 16 * kFrameBytes, false);
    for (auto& b : ring4.buffers)
        for (uint32_t w = 0; w < b.size / 4; ++w)
            b.setWord(w, w % 4 == 2 ? 0xC0000000 : 0);  // playback 2: -0.5 full scale
    regs->user(reg::kAmpIn + 0x0C + 4 * 2, 841);         // its amplifier: -6 dB
    start(false, ring4, kH2cControl);
    read();
    card->advance(64);
    std::array<Reading, 16> r = read();
    EXPECT_NEAR(r[2].peak, -6.02, 0.01);   // playback 2
    EXPECT_NEAR(r[10].peak, -12.02, 0.01); // physical output 2
    EXPECT_EQ(r[0].peak, -INFINITY);
}

TEST_F(MeterTest, ClipFlagsFollowTheThreshold)
{
    regs->user(reg::kMeters + reg::kMeterThreshold, 0x40000000);  // -6 dBFS
    ASSERT_TRUE(card->setInput(0, sim::InputSignal::sine(1000, -3)));
    ASSERT_TRUE(card->setInput(1, sim::InputSignal::sine(1000, -10)));
    read();
    card->advance(480);
    std::array<Reading, 16> r = read();
    EXPECT_TRUE(r[4].clip);
    EXPECT_TRUE(r[12].clip);
    EXPECT_FALSE(r[5].clip);
    EXPECT_FALSE(r[13].clip);
    EXPECT_EQ(regs->user(reg::kMeters + reg::kMeterClipFlags), 0x1010u);
    EXPECT_EQ(regs->user(reg::kMeters + reg::kMeterThreshold), 0x40000000u);
}

TEST_F(MeterTest, SilenceReadsNothing)
{
    read();
    card->advance(480);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(regs->user(reg::kMeters + 0x0C + 8 * i), 0u);
        EXPECT_EQ(regs->user(reg::kMeters + 0x10 + 8 * i), 0u);
    }
    EXPECT_EQ(regs->user(reg::kMeters + reg::kMeterClipFlags), 0u);
}

}  // namespace
}  // namespace simtest
