/*
 * Turns a whole word of text into a number within a range, or into nothing. parseUnsigned builds
 * its value digit by digit with its own overflow test, while parseReal checks only the shape and
 * leaves the conversion to strtod. Both compare with the limits last, and both limits are
 * inclusive.
 */
#include "numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace machine {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t min, uint64_t max)
{
    unsigned base = 10;
    // A bare "0x" is too short for this branch, stays decimal and fails at its 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit = base == 16 ? hexValue(c) : isDigit(c) ? c - '0' : -1;
        // Tested before multiplying, so the value cannot wrap: after 1844674407370955161 a 5 still
        // fits and gives UINT64_MAX, a 6 is refused.
        if (digit < 0 || value > (UINT64_MAX - uint64_t(digit)) / base)
            return std::nullopt;
        value = value * base + uint64_t(digit);
    }
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<double> parseReal(std::string_view text, double min, double max)
{
    // The shape is checked here, so that strtod sees only plain decimals.
    size_t i = 0, n = text.size();
    if (n == 0 || n > 64)
        return std::nullopt;
    if (text[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." does not.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < n && isDigit(text[i]))
            ++i, ++exponent;
        if (exponent == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    // A string_view need not end in a NUL, which strtod relies on.
    std::string copy(text);
    errno = 0;
    double value = std::strtod(copy.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(value) || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace machine
