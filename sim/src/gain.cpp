/*
 * Turns register codes into linear factors as 10^(dB / 20), with the 0 dB codes giving exactly
 * 1.0.
 */
#include "gain.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/registers.h"

namespace sim {
namespace {

double fromDb(double db) { return std::pow(10.0, db / 20.0); }

std::array<double, 1024> buildAmplifierTable()
{
    std::array<double, 1024> t{};
    // Starts at 1 so that code 0 keeps 0.0, silence. Code 881 is 20 steps below 901: -2 dB, about
    // 0.794.
    for (uint32_t c = 1; c < t.size(); ++c)
        t[c] = c == reg::kAmpUnity ? 1.0 : fromDb((double(c) - double(reg::kAmpUnity)) / 10.0);
    return t;
}

}  // namespace

double amplifierGain(uint32_t code)
{
    static const std::array<double, 1024> table = buildAmplifierTable();
    return table[code & reg::kGainCodeBits];
}

double codecGain(uint32_t code)
{
    uint32_t c = std::min<uint32_t>(code & reg::kGainCodeBits, reg::kCodecGainTop);
    return c == reg::kCodecUnity ? 1.0 : fromDb((double(c) - double(reg::kCodecUnity)) / 2.0);
}

double preampGain(uint32_t field)
{
    field &= 0x3F;
    if (field == 0)
        return 1.0;
    // Field 56 already gives 56 + 9 = 65 dB, so the cap joins without a jump.
    return fromDb(field >= 57 ? 65.0 : double(field) + 9.0);
}

}  // namespace sim
