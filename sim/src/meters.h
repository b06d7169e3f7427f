// The K1's level-indicator block: per channel a level accumulator, a peak
// and a clip flag over a measurement window that a read of the channel's
// accumulator register closes (see sim/README.md, "Meters").
#pragma once

#include <array>
#include <cstdint>

#include "sim/registers.h"

namespace sim {

class Meters {
public:
    // One sample of indicator channel `channel` (0-15).
    void add(unsigned channel, int32_t sample);

    uint32_t read(uint32_t offset);        // host read: accumulator reads close the window
    uint32_t peek(uint32_t offset) const;  // no side effects; meters show the running window
    void write(uint32_t offset, uint32_t value);

private:
    struct Window {
        unsigned __int128 sum = 0;  // rectified level, in units of 2^-32 of the accumulator's unit
        uint32_t peak = 0;
        bool clip = false;
        uint32_t accumulator() const;
    };
    static uint32_t clipFlags(const std::array<Window, reg::kMeterChannels>& windows);

    std::array<Window, reg::kMeterChannels> live_{};
    std::array<Window, reg::kMeterChannels> closed_{};  // what the peak and clip registers show
    uint32_t threshold_ = 0x7FFFFFFF;                    // 0 dBFS
};

}  // namespace sim
