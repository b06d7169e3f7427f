// Sampling rates as the K1's clock block codes them: the rate codes of the
// clock configuration register and the measured-frequency codes of the sync
// status registers.
#pragma once

#include <cstdint>
#include <optional>

namespace sim {

// Rate code (clock configuration bits 0-4 and 16-20) of a rate, if it has one.
std::optional<uint32_t> rateCodeOf(uint32_t hz);
// Rate of a rate code; nullopt for a code that names no rate.
std::optional<uint32_t> rateOfCode(uint32_t code);
// Measured-frequency code (sync status bits 0-3) of a rate the receivers can
// measure; nullopt for any other rate.
std::optional<uint32_t> frequencyCodeOf(uint32_t hz);
// Rate of a measured-frequency code; nullopt for 3, 7, 11 and 12 to 15.
std::optional<uint32_t> rateOfFrequencyCode(uint32_t code);

}  // namespace sim
