// The user's answers: one line per prompt, judged by its first characters.
#pragma once

#include <string>

namespace cardtool {

// Thrown when the standard input is closed at a prompt; the program then
// ends cleanly (the API is closed, exit status 0).
struct InputClosed {
};

// Reads one line from the standard input, without its line end.
std::string readLine();

// The first character of a line; an empty line reads as '\0', which no
// prompt accepts.
char firstChar(const std::string& line);

// The digit value of the first character. Any character is taken as a digit
// ('x' is 72), so the callers' range checks refuse what is not one.
int firstDigit(const std::string& line);

// A line of two characters or more gives ten times the first digit plus the
// second ("12" is 12, "1x" is 82); a shorter line gives the first digit.
int twoDigitNumber(const std::string& line);

}  // namespace cardtool
