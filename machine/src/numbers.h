// Numbers in the machine's command line and control commands, parsed as
// whole words: a word that is not entirely the number is refused, never
// read up to its first odd character.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace machine {

// Decimal digits, or 0x and hexadecimal digits; no sign, blank or suffix.
// Leading zeros are decimal ("010" is ten), never octal.
std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t min, uint64_t max);

// A decimal number such as -6, 0.5 or 1e3: optional minus, digits with an
// optional fraction, optional exponent. inf, nan, hexadecimal floats and
// values outside [min, max] are refused.
std::optional<double> parseReal(std::string_view text, double min, double max);

}  // namespace machine
