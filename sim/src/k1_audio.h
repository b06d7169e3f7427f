// The K1's audio settings as its registers hold them: amplifier, mixer and
// codec codes and the microphone option register, with the factory state.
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
    uint32_t option = 0;                // control 0x24

    // Factory state: unit gains, converter bypassed, playback k to physical
    // output k and physical input k to recording k at 0 dB, nothing else.
    static K1Audio factory(bool micOption)
    {
        K1Audio a;
        a.ampIn.fill(901);
        a.ampOut.fill(901);
        a.codecGain.fill(174);
        for (unsigned k = 0; k < 4; ++k) {
            a.setCrossPoint(k, k, 901);
            a.setCrossPoint(4 + k, 4 + k, 901);
        }
        a.option = micOption ? reg::kOptPresent : 0;
        return a;
    }

    uint32_t crossPoint(unsigned output, unsigned column) const
    {
        return (mixer[(reg::mixerRegister(output, column) - reg::kMixerFirst) / 4] >> reg::mixerShift(column)) & 0x3FF;
    }
    void setCrossPoint(unsigned output, unsigned column, uint32_t code)
    {
        uint32_t& r = mixer[(reg::mixerRegister(output, column) - reg::kMixerFirst) / 4];
        unsigned shift = reg::mixerShift(column);
        r = (r & ~(0x3FFu << shift)) | ((code & 0x3FF) << shift);
    }
};

}  // namespace sim
