// The default style: '+' corners and crossings, '-' lines, '|' walls, one
// blank of padding each side of left-aligned text. Lines are drawn above the
// first row, below every header row and below the last row, nowhere else.
#include <algorithm>
#include <string_view>

#include "table.h"
#include "text_width.h"

namespace fort {
namespace {

using Lines = Vector<std::string_view>;

// A cell's lines: its text split at every '\n', so "a\n" is "a" over an
// empty line. Empty and missing cells are one empty line.
Lines splitLines(std::string_view text)
{
    Lines lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

void appendBorder(String& out, const Vector<std::size_t>& widths)
{
    out += '+';
    for (std::size_t width : widths) {
        out.append(width + 2, '-');
        out += '+';
    }
    out += '\n';
}

void appendRow(String& out, const Vector<Lines>& cells, const Vector<std::size_t>& widths)
{
    std::size_t height = 1;
    for (const Lines& lines : cells)
        height = std::max(height, lines.size());

    for (std::size_t line = 0; line < height; ++line) {
        out += '|';
        for (std::size_t col = 0; col < widths.size(); ++col) {
            std::string_view text = col < cells.size() && line < cells[col].size() ? cells[col][line] : std::string_view();
            out += ' ';
            out.append(text);
            out.append(widths[col] - textWidth(text) + 1, ' ');
            out += '|';
        }
        out += '\n';
    }
}

}  // namespace

String render(const ft_table& table)
{
    std::size_t columns = ft_col_count(&table);
    if (columns == 0)
        return String();

    Vector<Vector<Lines>> grid;
    grid.reserve(table.rows.size());
    Vector<std::size_t> widths(columns, 0);
    for (const ft_table::Row& row : table.rows) {
        Vector<Lines>& cells = grid.emplace_back();
        cells.reserve(row.size());
        for (std::size_t col = 0; col < row.size(); ++col) {
            cells.push_back(splitLines(row[col]));
            for (std::string_view line : cells.back())
                widths[col] = std::max(widths[col], textWidth(line));
        }
    }

    String out;
    appendBorder(out, widths);
    for (std::size_t r = 0; r < grid.size(); ++r) {
        appendRow(out, grid[r], widths);
        if (table.isHeaderRow(r))
            appendBorder(out, widths);
    }
    appendBorder(out, widths);
    return out;
}

}  // namespace fort
