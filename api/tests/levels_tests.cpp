// Level arithmetic against signals whose accumulator is known: the card
// adds |s| * pi / (2 sqrt 2) * 10^(138/20) / 2^31 per sample and the
// register holds the sum / 65536, so a sine reads its RMS level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "levels.h"

using namespace Ostrel::detail;
using Ostrel::card_channel_indicators_;

namespace {

// The accumulator of `samples` samples of a sine at `dbfs`.
uint32_t sineAccumulator(double dbfs, uint32_t samples)
{
    double amplitude = 2147483647.0 * std::pow(10.0, dbfs / 20.0);
    double meanMagnitude = amplitude * 2.0 / M_PI;
    double kappa = M_PI / (2.0 * std::sqrt(2.0)) * std::pow(10.0, 138.0 / 20.0) / 2147483648.0;
    return uint32_t(meanMagnitude * kappa * samples / 65536.0);
}

TEST(ApiLevels, SineReadsItsRmsLevel)
{
    const struct {
        double dbfs;
        uint32_t samples;
        float vu;
    } cases[] = {
        {0.0, 4800, -3.01f},     // full scale over 100 ms at 48 kHz: the accumulator is far above 65535
        {0.0, 48000, -3.01f},
        {-20.0, 4800, -23.01f},
        {-60.0, 48000, -63.01f},
    };
    for (auto c : cases) {
        uint32_t acc = sineAccumulator(c.dbfs, c.samples);
        EXPECT_NEAR(vuLevel(acc, c.samples), c.vu, 0.05) << c.dbfs << " dBFS over " << c.samples;
    }
    // The old product truncated to 32 bits would have wrapped here.
    uint32_t loud = sineAccumulator(0.0, 4800);
    ASSERT_GT(loud, 0xFFFFu);
    EXPECT_GT(vuLevel(loud, 4800), vuLevel(sineAccumulator(-6.0, 4800), 4800));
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
    IndicatorRecord unity{sineAccumulator(-10.0, 4800), 0x40000000, 1, 901};
    for (bool before : {true, false}) {
        card_channel_indicators_ r = channelIndicators(unity, 4800, 0.0f, before);
        EXPECT_EQ(r.preVu, r.postVu);
        EXPECT_EQ(r.prePeak, r.postPeak);
    }

    // Measured before a +6 dB gain: the post-gain peak reaches 0 dB and
    // clips against a 0 dB threshold although the card saw no clip.
    IndicatorRecord boosted{sineAccumulator(-10.0, 4800), 0x40000000, 0, 961};
    card_channel_indicators_ pre = channelIndicators(boosted, 4800, -0.1f, true);
    EXPECT_NEAR(pre.preVu, -13.01f, 0.05);
    EXPECT_NEAR(pre.postVu, pre.preVu + 6.0f, 1e-4);
    EXPECT_NEAR(pre.postPeak, -0.0206f, 1e-3);
    EXPECT_FALSE(pre.preClip);
    EXPECT_TRUE(pre.postClip);

    // Measured after the gain: the pre-gain set is derived, its clip
    // computed, the post-gain clip is the card's flag.
    IndicatorRecord attenuated{sineAccumulator(-10.0, 4800), 0x7FFFFFFF, 1, 841};  // -6 dB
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
