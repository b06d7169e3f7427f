// The K1's audio settings as its registers hold them: amplifier, mixer and
// codec codes and the microphone option register. The model collects them
// from its register blocks for the signal path after every write.
#pragma once

#include <array>
#include <cstdint>

#include "sim/registers.h"

namespace sim {

struct K1Audio {
    // hardware columns 0-3 playback, 4-7 physical inputs
    std::array<uint32_t, 8> ampIn{};
    // outputs 0-3 physical outputs, 4-7 recording
    std::array<uint32_t, 8> ampOut{};
    std::array<uint32_t, 32> mixer{};   // registers 0x08-0x84, two 10-bit codes each
    std::array<uint32_t, 2> codecGain{};
    uint32_t codecBypass = 1;           // 0 = sample-rate converter in the path
    uint32_t option = 0;                // control 0x24 as it reads

    uint32_t crossPoint(unsigned output, unsigned column) const
    {
        return (mixer[(reg::mixerRegister(output, column) - reg::kMixerFirst) / 4] >> reg::mixerShift(column)) &
               reg::kGainCodeBits;
    }
};

}  // namespace sim
