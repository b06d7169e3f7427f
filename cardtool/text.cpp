/*
 * Formats printf-style arguments into a std::string, measuring first and then writing.
 */
#include "text.h"

#include <cstdarg>
#include <cstdio>

namespace cardtool {

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    // Measuring uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(size_t(length) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(size_t(length));
    }
    va_end(again);
    return text;
}

}  // namespace cardtool
