/*
 * Translates sampling rates to register codes and back by linear search in two constant tables,
 * one for rate codes and one for measured-frequency codes. Each public function picks a table and
 * a direction. A value with no exact entry gives nullopt; nothing is rounded to a near rate.
 */
#include "rates.h"

#include <array>
#include <utility>

namespace sim {
namespace {

// {rate, code}: base rates 0-7, doubled 32k/44.1k/48k 13-15, quadrupled 21-23.
constexpr std::array<std::pair<uint32_t, uint32_t>, 14> kRateCodes{{
    {8000, 0}, {11025, 1}, {16000, 2}, {22050, 3}, {24000, 4}, {32000, 5}, {44100, 6},
    {48000, 7}, {64000, 13}, {88200, 14}, {96000, 15}, {128000, 21}, {176400, 22}, {192000, 23},
}};

// {rate, code}: 4 codes per multiplier, the fourth of each unused.
constexpr std::array<std::pair<uint32_t, uint32_t>, 9> kFrequencyCodes{{
    {32000, 0}, {44100, 1}, {48000, 2}, {64000, 4}, {88200, 5}, {96000, 6},
    {128000, 8}, {176400, 9}, {192000, 10},
}};

// The first match wins, so rates and codes must each stay unique within a table for the two
// directions to be inverses.
template <size_t N>
std::optional<uint32_t> second(const std::array<std::pair<uint32_t, uint32_t>, N>& table, uint32_t first)
{
    for (const auto& [a, b] : table)
        if (a == first)
            return b;
    return std::nullopt;
}

template <size_t N>
std::optional<uint32_t> first(const std::array<std::pair<uint32_t, uint32_t>, N>& table, uint32_t second)
{
    for (const auto& [a, b] : table)
        if (b == second)
            return a;
    return std::nullopt;
}

}  // namespace

// The code sets must not be mixed: 96000 is rate code 15 but frequency code 6.
std::optional<uint32_t> rateCodeOf(uint32_t hz) { return second(kRateCodes, hz); }
std::optional<uint32_t> rateOfCode(uint32_t code) { return first(kRateCodes, code); }
std::optional<uint32_t> frequencyCodeOf(uint32_t hz) { return second(kFrequencyCodes, hz); }
std::optional<uint32_t> rateOfFrequencyCode(uint32_t code) { return first(kFrequencyCodes, code); }

}  // namespace sim
