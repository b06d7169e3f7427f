// Sample arithmetic of the signal path: 32-bit MSB-aligned words, values in
// full-scale units (1.0 = 2^31), saturation and 24-bit converters.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

constexpr double kFullScale = 2147483648.0;

inline int32_t saturate32(double x)
{
    double r = std::nearbyint(x);
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return int32_t(r);
}

// A converter word: 24 significant bits in bits 8-31, bits 0-7 zero.
inline int32_t quantize24(double fullScaleUnits)
{
    double r = std::nearbyint(fullScaleUnits * 8388608.0);
    if (r > 8388607.0)
        r = 8388607.0;
    if (r < -8388608.0)
        r = -8388608.0;
    return int32_t(uint32_t(int32_t(r)) << 8);
}

inline int32_t quantize24(int32_t word) { return quantize24(double(word) / kFullScale); }

inline uint32_t magnitude(int32_t word) { return word < 0 ? uint32_t(-(int64_t)word) : uint32_t(word); }

}  // namespace sim
