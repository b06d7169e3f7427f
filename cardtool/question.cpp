/*
 * Runs the dialogue's prompts: each question shape loops in ask() until a line is accepted, then
 * hands over to the caller's action and returns its Step. An answer that was not given carries the
 * Step to return instead, which is passed on unchanged.
 */
#include "question.h"

#include <algorithm>
#include <iomanip>
#include <iostream>

#include "input.h"

namespace cardtool {

Answer ask(const std::string& prompt, const std::function<bool(const std::string&)>& accepts)
{
    for (;;) {
        std::cout << prompt;
        std::string line = readLine();
        char c = firstChar(line);
        // Tested before accepts(), so no question can use a line beginning with 'a' or 's' as a
        // value.
        if (c == 'a')
            return {false, Step::Stop, line};
        if (c == 's')
            return {false, Step::Continue, line};
        if (accepts(line))
            return {true, Step::Continue, line};
    }
}

Step listAskSet(const std::vector<Option>& options, const std::string& prompt, int (*number)(const std::string&),
                const std::function<Step(int)>& set)
{
    for (const Option& option : options)
        std::cout << std::setw(2) << option.number << " : " << option.text << "\n";
    Answer answer = ask(prompt, [&](const std::string& line) {
        int n = number(line);
        return std::any_of(options.begin(), options.end(), [n](const Option& o) { return o.number == n; });
    });
    if (!answer.given)
        return answer.otherwise;
    // The accepted line is parsed again by the same function, so set() gets a number that is among
    // the options.
    return set(number(answer.line));
}

Step confirmThen(const std::string& prompt, const std::function<Step()>& act)
{
    Answer answer = ask(prompt, [](const std::string& line) { return firstChar(line) == 'y'; });
    if (!answer.given)
        return answer.otherwise;
    return act();
}

Step report(bool success, const char* done, const char* error)
{
    std::cout << (success ? done : error);
    return success ? Step::Continue : Step::Stop;
}

}  // namespace cardtool
