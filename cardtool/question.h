// The shapes of the dialogue's questions: ask until an accepted answer,
// 'a' (stop) or 's' (skip); list numbered options, ask for one and apply
// it; ask for 'y' and act; report an action's result.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cardtool {

enum class Step { Continue, Stop };

struct Answer {
    bool given;      // an answer the question accepted is in line
    Step otherwise;  // else: 'a' (stop) or 's' (continue without change)
    std::string line;
};

// Prompts until the answer is 'a', 's' or one that `accepts` takes.
Answer ask(const std::string& prompt, const std::function<bool(const std::string&)>& accepts);

// One listed option: its number and the text shown after " : ".
struct Option {
    int number;
    std::string text;
};

// The options of the codes 0, 1, ... while `valid` holds, shown by `text`.
template <class Code, class Text>
std::vector<Option> codeOptions(bool (*valid)(Code), Text text)
{
    std::vector<Option> options;
    for (int n = 0; valid(static_cast<Code>(n)); ++n)
        options.push_back({n, text(static_cast<Code>(n))});
    return options;
}

// Lists the options once (each number in 2 columns, " : ", its text), asks
// until the answer's number (read from the line by `number`) is one of
// them, then applies it with `set`, whose step is the question's.
Step listAskSet(const std::vector<Option>& options, const std::string& prompt, int (*number)(const std::string&),
                const std::function<Step(int)>& set);

// Asks until 'y', then runs `act`, whose step is the question's.
Step confirmThen(const std::string& prompt, const std::function<Step()>& act);

// Prints `done` after a success and continues, `error` after a failure
// and stops.
Step report(bool success, const char* done, const char* error);

}  // namespace cardtool
