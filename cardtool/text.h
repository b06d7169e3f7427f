// printf-style formatting into a string, for table cells.
#pragma once

#include <string>

namespace cardtool {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cardtool
