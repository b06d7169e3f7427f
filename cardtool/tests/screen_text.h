// Reading cardtool's output back: the screens between clear sequences and
// the tables on them, cell by cell.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cardtool::testing {

// The terminal's clear sequence that starts every screen.
inline constexpr const char* kClear = "\033[H\033[2J";

// The output split at each clear sequence; element 0 is what came before
// the first one (the messages of failed reads of the first pass).
std::vector<std::string> splitScreens(const std::string& out);

// A rendered table. A cell's lines are joined with '\n', each without the
// padding, and without the blank lines that fill a taller row.
struct Table {
    std::string text;  // as rendered
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// The table printed under "\t<title> :\n"; `occurrence` picks one of several
// tables with the same title.
std::optional<Table> findTable(const std::string& screen, const std::string& title, int occurrence = 0);

// Parses one table as the renderer draws it.
std::optional<Table> parseTable(const std::string& text);

size_t countOf(const std::string& text, const std::string& what);

}  // namespace cardtool::testing
