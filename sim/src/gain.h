// Gain codes of the card as linear factors.
#pragma once

#include <cstdint>

namespace sim {

// Amplifier and mixer codes (10 bits): 901 = 0 dB, 0.1 dB per step, 0 = silence.
double amplifierGain(uint32_t code);
// Codec input gain codes: 174 = 0 dB, 0.5 dB per step, from -87 dB at code 0
// to +40 dB at code 254; codes above 254 act as 254.
double codecGain(uint32_t code);
// Microphone preamplifier gain field (6 bits): 0 dB at 0, g + 9 dB for 1 to
// 56, 65 dB from 57.
double preampGain(uint32_t field);

}  // namespace sim
