/*
 * Measures text by walking it from sequence to sequence: textWidth adds one per step and
 * sequenceLength says how far to step. Malformed input moves on by a single byte, so the walk
 * always advances and stays inside the text. The bytes C2 B5 7C 32, for example, are stepped over
 * as 2 + 1 + 1 and measure three.
 */
#include "text_width.h"

namespace fort {
namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed sequence at text[i], or 1 when there is none.
std::size_t sequenceLength(std::string_view text, std::size_t i)
{
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned char secondMin = 0x80, secondMax = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondMin = 0xA0;  // overlong
        if (lead == 0xED)
            secondMax = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondMin = 0x90;  // overlong
        if (lead == 0xF4)
            secondMax = 0x8F;  // above U+10FFFF
    } else {
        return 1;
    }
    // Must come before the trailing bytes are read, since a sequence may be cut off by the end of
    // the text.
    if (text.size() - i < length)
        return 1;
    unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < secondMin || second > secondMax)
        return 1;
    for (std::size_t k = 2; k < length; ++k) {
        if (!isContinuation(static_cast<unsigned char>(text[i + k])))
            return 1;
    }
    return length;
}

}  // namespace

std::size_t textWidth(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); i += sequenceLength(text, i))
        ++width;
    return width;
}

}  // namespace fort
