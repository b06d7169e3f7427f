/*
 * Reads answer lines from standard input and turns their first characters into a character or a
 * number.
 */
#include "input.h"

#include <iostream>

namespace cardtool {

std::string readLine()
{
    std::string line;
    // Without this throw, the prompts' retry loops could spin forever on a closed input.
    if (!std::getline(std::cin, line))
        throw InputClosed{};
    return line;
}

char firstChar(const std::string& line) { return line.empty() ? '\0' : line[0]; }

int firstDigit(const std::string& line) { return firstChar(line) - '0'; }

int twoDigitNumber(const std::string& line)
{
    if (line.size() >= 2)
        return 10 * (line[0] - '0') + (line[1] - '0');
    return firstDigit(line);
}

}  // namespace cardtool
