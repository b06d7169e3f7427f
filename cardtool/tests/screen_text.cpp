/*
 * Turns cardtool's captured output back into screens, tables and cells, so that tests can compare
 * values instead of raw text. The output is first cut at the clear sequences; on one screen,
 * findTable looks for a heading and passes the text up to the bottom border to parseTable. That
 * function takes the column positions from the top border and cuts the other lines at them. Text
 * that does not have the expected shape gives an empty optional, so callers must check for one.
 * Nothing is kept between calls.
 */
#include "screen_text.h"

#include <sstream>

namespace cardtool::testing {

namespace {

// The text split into code points (each as its UTF-8 bytes), so that column
// positions count characters, as the renderer does.
std::vector<std::string> codePoints(const std::string& line)
{
    // The lead byte tells the length: "µ" starts with 0xC2 and takes two bytes, so "µBlaze" is
    // seven bytes but six points. The cast is needed because a signed char would be negative here
    // and fail every comparison.
    std::vector<std::string> points;
    for (size_t i = 0; i < line.size();) {
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        points.push_back(line.substr(i, n));
        i += n;
    }
    return points;
}

// getline drops the line ends, and a final one adds no empty line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Leading blanks stay, as some cells indent their second line.
std::string trimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string joinCell(std::vector<std::string> cellLines)
{
    // Only blank lines at the end go; one between two filled lines is kept. {"IN0", "IN1", ""}
    // becomes "IN0\nIN1".
    while (!cellLines.empty() && cellLines.back().empty())
        cellLines.pop_back();
    std::string text;
    for (size_t i = 0; i < cellLines.size(); ++i)
        text += (i ? "\n" : "") + cellLines[i];
    return text;
}

}  // namespace

std::vector<std::string> splitScreens(const std::string& out)
{
    std::vector<std::string> screens;
    const std::string clear = kClear;
    size_t start = 0;
    for (size_t at; (at = out.find(clear, start)) != std::string::npos; start = at + clear.size())
        screens.push_back(out.substr(start, at - start));
    // The rest after the last clear sequence is added even when empty, so the result has at least
    // one element.
    screens.push_back(out.substr(start));
    return screens;
}

std::optional<Table> findTable(const std::string& screen, const std::string& title, int occurrence)
{
    const std::string heading = "\t" + title + " :\n";
    size_t at = std::string::npos, from = 0;
    for (int i = 0; i <= occurrence; ++i) {
        at = screen.find(heading, from);
        if (at == std::string::npos)
            return std::nullopt;
        from = at + heading.size();
    }
    // The table runs to its bottom border: the second border line after
    // the header separator, i.e. the first "+" line followed by "\n\n".
    size_t end = screen.find("+\n\n", from);
    if (end == std::string::npos)
        return std::nullopt;
    // `end` is the position of the final "+", so the length end + 2 - from keeps that character
    // and one line end.
    return parseTable(screen.substr(from, end + 2 - from));
}

std::optional<Table> parseTable(const std::string& text)
{
    std::vector<std::string> all = lines(text);
    if (all.size() < 3 || all[0].empty() || all[0][0] != '+')
        return std::nullopt;
    // For "+----+-----------+------+" the positions are 0, 5, 17 and 24, which bound three
    // columns.
    std::vector<size_t> bars;
    std::vector<std::string> border = codePoints(all[0]);
    for (size_t i = 0; i < border.size(); ++i)
        if (border[i] == "+")
            bars.push_back(i);
    if (bars.size() < 2)
        return std::nullopt;
    const size_t columns = bars.size() - 1;

    Table table;
    table.text = text;
    std::vector<std::vector<std::string>> current;  // per column, its lines
    bool inHeader = true;
    // Stores the gathered lines as the header or as a row. With nothing gathered it does nothing,
    // so a border adds no empty row.
    auto flush = [&] {
        if (current.empty())
            return;
        std::vector<std::string> cells;
        for (auto& c : current)
            cells.push_back(joinCell(c));
        if (inHeader)
            table.header = cells;
        else
            table.rows.push_back(cells);
        current.clear();
    };
    for (size_t l = 1; l < all.size(); ++l) {
        if (!all[l].empty() && all[l][0] == '+') {
            // Must run before inHeader changes, or the header would be stored as a row.
            flush();
            inHeader = false;
            continue;
        }
        std::vector<std::string> points = codePoints(all[l]);
        // Equal widths also keep the reads of points[p] below within the line.
        if (points.size() != border.size())
            return std::nullopt;
        std::vector<std::string> cells(columns);
        for (size_t c = 0; c < columns; ++c) {
            std::string cell;
            // Skips the bar and the blank after it: "| 0  |" gives "0  ", trimmed to "0".
            for (size_t p = bars[c] + 2; p < bars[c + 1]; ++p)
                cell += points[p];
            cells[c] = trimRight(cell);
        }
        // A body row starts where its first cell (the card's ID) is written.
        if (!inHeader && !cells[0].empty())
            flush();
        if (current.empty())
            current.resize(columns);
        for (size_t c = 0; c < columns; ++c)
            current[c].push_back(cells[c]);
    }
    // Stores the last row if no border line follows it.
    flush();
    return table;
}

size_t countOf(const std::string& text, const std::string& what)
{
    // Counts matches that do not overlap. `what` must not be empty, as its length moves the search
    // on.
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

}  // namespace cardtool::testing
