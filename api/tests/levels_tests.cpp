// Level arithmetic against signals whose meter readings are worked out by
// hand. The card adds |s| x kappa per sample, kappa = pi / (2 sqrt 2) x
// 10^(138/20) / 2^31, and its register holds the sum / 65536. A sine's mean
// |s| is 2/pi of its amplitude, so a full-scale sine adds 10^(138/20) / sqrt 2
// = 5 616 780 per sample: over 4800 samples (100 ms at 48 kHz) the register
// holds 4800 x 5 616 780 / 65536 = 411 383, and a sine of amplitude a
// (against full scale) a x 411 383. Its VU level is its RMS level,
// 20 log10(a / sqrt 2): -3.01 dB at full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "levels.h"

using namespace Ostrel::detail;
using Ostrel::card_channel_indicators_;

namespace {

// A -10 dBFS sine (a = 0.316228) over 4800 samples: VU -13.01 dB.
constexpr uint32_t kMinus10DbSine4800 = 130091;

TEST(ApiLevels, SineReadsItsRmsLevel)
{
    const struct {
        const char* what;
        uint32_t accumulator, samples;
        float vu;
    } cases[] = {
        {"full scale, 100 ms", 411383, 4800, -3.01f},
        {"full scale, 1 s", 4113830, 48000, -3.01f},
        {"-6 dBFS (a = 0.501187)", 206180, 4800, -9.01f},
        {"half scale, peak 0x40000000 (a = 0.5)", 205691, 4800, -9.03f},
        {"-20 dBFS (a = 0.1)", 41138, 4800, -23.01f},
        {"-60 dBFS (a = 0.001), 1 s", 4114, 48000, -63.01f},
    };
    for (auto c : cases)
        EXPECT_NEAR(vuLevel(c.accumulator, c.samples), c.vu, 0.01) << c.what;
    // The register of a loud window is far above 16 bits: a 32-bit product
    // acc << 16 would have wrapped and read lower than a quieter sine.
    EXPECT_GT(vuLevel(411383, 4800), vuLevel(206180, 4800));
}

TEST(ApiLevels, SilenceAndAnEmptyWindowReadTheFloor)
{
    const float floor = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(vuLevel(0, 4800), floor);
    EXPECT_EQ(vuLevel(0, 0), floor);     // 0/0 would be NaN
    EXPECT_EQ(vuLevel(1000, 0), floor);  // x/0 would read +infinity
    EXPECT_EQ(peakLevel(0), floor);
}

TEST(ApiLevels, Peak)
{
    EXPECT_NEAR(peakLevel(0x7FFFFFFF), 0.0f, 1e-5);
    EXPECT_NEAR(peakLevel(0x40000000), -6.0206f, 1e-3);
    EXPECT_NEAR(peakLevel(0x80000000u), 0.0f, 1e-6);
}

TEST(ApiLevels, GainCodes)
{
    EXPECT_FLOAT_EQ(gainOfCode(901), 0.0f);
    EXPECT_FLOAT_EQ(gainOfCode(906), 0.5f);
    EXPECT_FLOAT_EQ(gainOfCode(961), 6.0f);
    EXPECT_FLOAT_EQ(gainOfCode(1), -90.0f);
}

TEST(ApiLevels, PreAndPostGainSets)
{
    IndicatorRecord unity{kMinus10DbSine4800, 0x40000000, 1, 901};
    for (bool before : {true, false}) {
        card_channel_indicators_ r = channelIndicators(unity, 4800, 0.0f, before);
        EXPECT_EQ(r.preVu, r.postVu);
        EXPECT_EQ(r.prePeak, r.postPeak);
    }

    // Measured before a +6 dB gain: the post-gain peak reaches 0 dB and
    // clips against a 0 dB threshold although the card saw no clip.
    IndicatorRecord boosted{kMinus10DbSine4800, 0x40000000, 0, 961};
    card_channel_indicators_ pre = channelIndicators(boosted, 4800, -0.1f, true);
    EXPECT_NEAR(pre.preVu, -13.01f, 0.05);
    EXPECT_NEAR(pre.postVu, pre.preVu + 6.0f, 1e-4);
    EXPECT_NEAR(pre.postPeak, -0.0206f, 1e-3);
    EXPECT_FALSE(pre.preClip);
    EXPECT_TRUE(pre.postClip);

    // Measured after the gain: the pre-gain set is derived, its clip
    // computed, the post-gain clip is the card's flag.
    IndicatorRecord attenuated{kMinus10DbSine4800, 0x7FFFFFFF, 1, 841};  // -6 dB
    card_channel_indicators_ post = channelIndicators(attenuated, 4800, 3.0f, false);
    EXPECT_NEAR(post.postVu, -13.01f, 0.05);
    EXPECT_NEAR(post.preVu, post.postVu + 6.0f, 1e-4);
    EXPECT_NEAR(post.prePeak, 6.0f, 1e-3);
    EXPECT_TRUE(post.postClip);
    EXPECT_TRUE(post.preClip);  // 6 dB >= 3 dB
    EXPECT_FALSE(channelIndicators(attenuated, 4800, 6.5f, false).preClip);
}

TEST(ApiLevels, ClipThresholdRegister)
{
    const struct {
        float dB;
        double value;
        double tolerance;
    } cases[] = {
        {0.0f, 0x7FFFFFFF, 0},
        {-6.0206f, 0x40000000, 256},  // float rounding of the ratio
        {6.1f, 0xFFFFFFFF, 0},
        {20.0f, 0xFFFFFFFF, 0},       // would wrap around to a low threshold
        {-1000.0f, 0, 0},             // would wrap around to the highest one
        {-std::numeric_limits<float>::infinity(), 0, 0},
    };
    for (auto c : cases) {
        uint32_t v = 1;
        ASSERT_TRUE(clipThresholdRegister(c.dB, v)) << c.dB;
        EXPECT_NEAR(double(v), c.value, c.tolerance) << c.dB;
    }
    uint32_t v = 5;
    EXPECT_FALSE(clipThresholdRegister(std::nanf(""), v));
    EXPECT_EQ(v, 5u);
}

TEST(ApiLevels, ClipThresholdRoundTrip)
{
    uint32_t v = 0;
    ASSERT_TRUE(clipThresholdRegister(0.0f, v));
    EXPECT_NEAR(clipThresholdDb(v), 0.0f, 1e-6);
    ASSERT_TRUE(clipThresholdRegister(-12.0f, v));
    EXPECT_NEAR(clipThresholdDb(v), -12.0f, 1e-4);
}

}  // namespace
