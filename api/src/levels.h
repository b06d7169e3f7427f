// Level arithmetic: the driver's raw indicator records and clip threshold
// turned into decibels, and back for the threshold.
#pragma once

#include <cstdint>

#include "ostrel/control_contract.h"
#include "quillane/records.h"

namespace Ostrel::detail {

// One channel as the driver returns it (one record of command 35).
struct IndicatorRecord {
    uint32_t accumulator;  // level accumulator over the window
    uint32_t peak;         // linear, full scale 2^31
    uint32_t clip;         // 0 or 1
    uint32_t gainCode;     // 10 bits, 901 = 0 dB in 0.1 dB steps
};
static_assert(sizeof(IndicatorRecord) == ostrel::kIndicatorRecordSize);

// VU level in dBFS of an accumulator over `elapsed` samples:
// 20 log10(acc * 65536 / elapsed) - 138. The product is formed without
// 32-bit truncation, so a loud signal does not wrap around. Silence, and a
// window of no samples, read the floor: minus infinity.
float vuLevel(uint32_t accumulator, uint32_t elapsed);
// Peak level in dBFS; a zero peak reads minus infinity.
float peakLevel(uint32_t peak);
// Gain of a channel's gain code, in dB.
float gainOfCode(uint32_t gainCode);

// The record of one channel. Channels measured before their gain (the
// card's inputs and outputs come first in the indicator block) have their
// post-gain values computed, the others their pre-gain values; a computed
// clip flag is set when the computed peak reaches the threshold (dB).
card_channel_indicators_ channelIndicators(const IndicatorRecord& raw, uint32_t elapsed, float thresholdDb,
                                           bool measuredBeforeGain);

// Clip threshold register value (linear, full scale 2^31) for a level in
// dB: 0 dB gives 0x7FFFFFFF. Levels past the register's range saturate
// (at 0 and 0xFFFFFFFF) instead of wrapping around. False for NaN.
bool clipThresholdRegister(float dB, uint32_t& value);
// dB of a clip threshold register value.
float clipThresholdDb(uint32_t value);

}  // namespace Ostrel::detail
