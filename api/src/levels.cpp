/*
 * Converts linear card readings to decibels and a clip threshold both ways, keeping no state.
 * channelIndicators runs one record through the gain, VU and peak conversions, then derives the
 * side of the gain that was not measured by adding or subtracting it.
 */
#include "levels.h"

#include <cmath>
#include <limits>

namespace Ostrel::detail {

float vuLevel(uint32_t accumulator, uint32_t elapsed)
{
    if (elapsed == 0)
        return -std::numeric_limits<float>::infinity();
    // Widened before the shift: 0x10000 << 16 would be 0 in 32 bits.
    float scaled = float(uint64_t(accumulator) << 16);
    return 20.0f * log10f(scaled / float(elapsed)) - 138.0f;
}

float peakLevel(uint32_t peak) { return 20.0f * log10f(float(peak) * 0x1p-31f); }

float gainOfCode(uint32_t gainCode) { return (float(gainCode) - 901.0f) / 10.0f; }

card_channel_indicators_ channelIndicators(const IndicatorRecord& raw, uint32_t elapsed, float thresholdDb,
                                           bool measuredBeforeGain)
{
    float gain = gainOfCode(raw.gainCode);
    float vu = vuLevel(raw.accumulator, elapsed);
    float pk = peakLevel(raw.peak);
    bool clip = raw.clip != 0;
    card_channel_indicators_ r{};
    if (measuredBeforeGain) {
        r.preVu = vu;
        r.prePeak = pk;
        r.preClip = clip;
        r.postVu = vu + gain;
        r.postPeak = pk + gain;
        r.postClip = pk + gain >= thresholdDb;
    } else {
        r.postVu = vu;
        r.postPeak = pk;
        r.postClip = clip;
        r.preVu = vu - gain;
        r.prePeak = pk - gain;
        r.preClip = pk - gain >= thresholdDb;
    }
    return r;
}

bool clipThresholdRegister(float dB, uint32_t& value)
{
    if (std::isnan(dB))
        return false;
    double ratio = std::pow(10.0, double(dB / 20.0f));
    // 0 dB gives ratio 1 and 2147483648 - 1 = 0x7FFFFFFF; +24 dB gives a ratio near 15.8 and
    // saturates.
    double linear = double(float(ratio) * 2147483648.0f) - 1.0;
    if (linear <= 0.0)
        value = 0;
    else if (linear >= 4294967295.0)
        value = 0xFFFFFFFFu;
    else
        value = uint32_t(int64_t(linear));
    return true;
}

// As a float 0x7FFFFFFF rounds to 2^31, so it reads back as exactly 0 dB.
float clipThresholdDb(uint32_t value) { return 20.0f * log10f(float(value) * 0x1p-31f); }

}  // namespace Ostrel::detail
