// The generators against sample values worked by hand: a 1000 Hz sine at
// half of full scale, sampled at 48 kHz, has 48 samples per period, so
// sample n lies at n x 7.5 degrees.
#include <gtest/gtest.h>

#include <vector>

#include "sonkra/sine_wave_generator.h"

namespace {

std::vector<int> samples(AudioGenerator& g, int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(g.nextSample());
    return v;
}

}  // namespace

TEST(SineWaveGenerator, KnownSamplesAt24Bits)
{
    SineWaveGenerator g(48000.0f, 24, nullptr);
    EXPECT_EQ(g.frequency(), 1000.0);
    EXPECT_EQ(g.amplitude(), 4194304.0);  // 2^22
    std::vector<int> v = samples(g, 48);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[4], 2097152);    // 30 degrees: 2^22 / 2
    EXPECT_EQ(v[8], 3632374);    // 60 degrees: 2^21 x sqrt(3) = 3632373.8
    EXPECT_EQ(v[12], 4194304);   // 90 degrees: the peak
    EXPECT_EQ(v[24], 0);         // 180 degrees
    EXPECT_EQ(v[28], -2097152);  // 210 degrees
    EXPECT_EQ(v[36], -4194304);  // 270 degrees
    // The next period repeats the first.
    EXPECT_EQ(g.nextSample(), 0);
    EXPECT_EQ(samples(g, 4).back(), 2097152);
}

TEST(SineWaveGenerator, ScalesToTheBitDepth)
{
    SineWaveGenerator g(48000.0f, 24, nullptr);
    g.setBitDepth(16);
    std::vector<int> v = samples(g, 13);
    EXPECT_EQ(v[6], 11585);   // 45 degrees: 2^14 x sqrt(2) / 2 = 11585.2
    EXPECT_EQ(v[8], 14189);   // 60 degrees: 2^13 x sqrt(3) = 14188.96
    EXPECT_EQ(v[12], 16384);  // 2^14

    g.setBitDepth(32);
    g.reset();
    EXPECT_EQ(samples(g, 13)[12], 1073741824);  // 2^30
    g.setBitDepth(40);  // kept at 32
    EXPECT_EQ(g.bitDepth(), 32u);
}

TEST(SineWaveGenerator, ResetStartsThePeriodAgain)
{
    SineWaveGenerator g(48000.0f, 24, nullptr);
    samples(g, 17);
    g.reset();
    EXPECT_EQ(samples(g, 5), (std::vector<int>{0, 547467, 1085566, 1605091, 2097152}));
    // 7.5, 15 and 22.5 degrees: 2^22 x 0.1305262 = 547466.5, x (sqrt(6) -
    // sqrt(2)) / 4 = 1085566.3, x sqrt(2 - sqrt(2)) / 2 = 1605091.2
}

TEST(SineWaveGenerator, SamplingFrequencyAndSilence)
{
    SineWaveGenerator g(48000.0f, 24, nullptr);
    g.setSamplingFrequency(8000.0f);  // 8 samples per period
    EXPECT_EQ(samples(g, 7), (std::vector<int>{0, 2965821, 4194304, 2965821, 0, -2965821, -4194304}));
    // 45 degrees: 2^22 x sqrt(2) / 2 = 2965820.7
    g.setSamplingFrequency(0.0f);
    EXPECT_EQ(samples(g, 3), (std::vector<int>{0, 0, 0}));
}

TEST(ToneGenerator, FullLevelStaysInsideTheBitDepth)
{
    SineWaveGenerator g(48000.0f, 16, nullptr);
    g.setLevel(1.0);
    EXPECT_EQ(samples(g, 37)[12], 32767);  // 2^15 does not fit: clipped
    g.reset();
    EXPECT_EQ(samples(g, 37)[36], -32768);
    g.setLevel(3.0);
    EXPECT_EQ(g.level(), 1.0);
    g.setLevel(-1.0);
    EXPECT_EQ(g.level(), 0.0);
}
