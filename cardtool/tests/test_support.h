// Shared pieces of the cardtool tests: machines, runs and the answers that
// walk the dialogue.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cardtool_process.h"
#include "machine/machine_process.h"
#include "quillane/version.h"
#include "screen_text.h"

namespace cardtool::testing {

inline std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

// Skips `count` questions.
inline std::string skips(int count) { return repeat("s\n", count); }

// A started machine, or a test failure that says why not.
inline std::unique_ptr<machine::testing::MachineProcess> startMachine(std::vector<std::string> cards)
{
    auto m = std::make_unique<machine::testing::MachineProcess>(std::move(cards));
    EXPECT_TRUE(m->ready()) << m->log();
    return m;
}

// True when every card of the machine started ("cards" answers one line
// per card: CARD SLOT MODEL started|failed|removed).
inline bool allCardsStarted(const machine::testing::MachineProcess& m)
{
    std::string cards = m.control("cards");
    return cards.rfind("error", 0) != 0 && cards.find(" failed") == std::string::npos;
}

// The version line's number as the library's version macro gives it:
// major.minor.patch.build.
inline std::string apiVersionText()
{
    return std::to_string(QUILLANE_VERSION / 1000000) + "." + std::to_string(QUILLANE_VERSION / 10000 % 100) + "." +
           std::to_string(QUILLANE_VERSION / 100 % 100) + "." + std::to_string(QUILLANE_VERSION % 100);
}

inline CardtoolRun runOn(const machine::testing::MachineProcess& m, const std::string& input)
{
    return runCardtool(m.socketPath(), input);
}

// The table of that title on a screen; an empty table (and a failure) when
// it is missing.
inline Table tableOn(const std::string& screen, const std::string& title, int occurrence = 0)
{
    auto table = findTable(screen, title, occurrence);
    EXPECT_TRUE(table.has_value()) << "no table '" << title << "' on:\n" << screen;
    return table.value_or(Table{});
}

// One cell of a card's row, "" (and a failure) when it is missing.
inline std::string cell(const Table& table, size_t row, size_t column)
{
    if (row >= table.rows.size() || column >= table.rows[row].size()) {
        ADD_FAILURE() << "no cell " << row << "," << column << " in:\n" << table.text;
        return "";
    }
    return table.rows[row][column];
}

}  // namespace cardtool::testing
