// The default look: borders, header separators, padding, multi-line cells,
// missing cells and widths in code points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fort.h"
#include "table_helpers.h"
#include "text_width.h"

namespace {

using fort_test::newTable;
using fort_test::render;
using fort_test::TablePtr;

// Builds small tables and compares their whole rendered text, so that borders, padding, separators
// and line counts are all checked together. The render tests mostly describe their input as a list
// of RowSpec, which renderRows writes cell by cell into a fresh table. Tests that need an exact
// sequence of calls, such as a row ended without cells, use the table functions directly. The
// parameterised suite at the end leaves tables out and checks fort::textWidth on its own,
// including malformed UTF-8.
struct RowSpec {
    bool header;
    std::vector<const char*> cells;
};

// Failures inside are recorded with EXPECT, since gtest's ASSERT macros return without a value and
// do not compile in a function that returns a string. The table is freed on return, so the text
// must leave as a std::string copy.
std::string renderRows(const std::vector<RowSpec>& rows)
{
    TablePtr table = newTable();
    for (const RowSpec& row : rows) {
        // The mark goes on before the cells and before ft_ln, while FT_CUR_ROW still means this
        // row.
        if (row.header) {
            EXPECT_EQ(ft_set_cell_prop(table.get(), FT_CUR_ROW, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_HEADER), FT_SUCCESS);
        }
        for (const char* cell : row.cells)
            EXPECT_EQ(ft_write(table.get(), cell), FT_SUCCESS);
        // The last row is ended as well; the expected texts show that this adds no blank row at
        // the bottom.
        EXPECT_EQ(ft_ln(table.get()), FT_SUCCESS);
    }
    return render(table.get());
}

TEST(Render, DrawsTheReferenceExample)
{
    // Each rule is the column's width plus one blank on either side: "Value" is 5 wide and gets 7
    // dashes. The cell "a\nb" makes its row two lines high.
    EXPECT_EQ(renderRows({{true, {"Name", "Value"}}, {false, {"x", "a\nb"}}, {false, {"", "1"}}}),
              "+------+-------+\n"
              "| Name | Value |\n"
              "+------+-------+\n"
              "| x    | a     |\n"
              "|      | b     |\n"
              "|      | 1     |\n"
              "+------+-------+\n");
}

TEST(Render, DrawsNoLineBetweenOrdinaryRows)
{
    EXPECT_EQ(renderRows({{false, {"a", "bb"}}, {false, {"ccc", "d"}}}),
              "+-----+----+\n"
              "| a   | bb |\n"
              "| ccc | d  |\n"
              "+-----+----+\n");
}

// The separator belongs to the header above it, so nothing is drawn between r1 and H2. H3 is the
// last row, so its separator and the bottom border follow each other as two equal lines.
TEST(Render, DrawsASeparatorBelowEveryHeaderRow)
{
    EXPECT_EQ(renderRows({{true, {"H1"}}, {false, {"r1"}}, {true, {"H2"}}, {false, {"r2"}}, {true, {"H3"}}}),
              "+----+\n"
              "| H1 |\n"
              "+----+\n"
              "| r1 |\n"
              "| H2 |\n"
              "+----+\n"
              "| r2 |\n"
              "| H3 |\n"
              "+----+\n"
              "+----+\n");
}

// The row takes the height of its tallest cell, max(1, 3, 2) = 3 lines. The middle column is as
// wide as its longest line, "333", not as the cell's whole text.
TEST(Render, GrowsARowToItsTallestCellAndPadsTheOthersBelow)
{
    EXPECT_EQ(renderRows({{false, {"one", "1\n22\n333", "x\ny"}}}),
              "+-----+-----+---+\n"
              "| one | 1   | x |\n"
              "|     | 22  | y |\n"
              "|     | 333 |   |\n"
              "+-----+-----+---+\n");
}

// "a\n" counts as two lines, "a" and an empty one, so the row is two lines high although nothing
// follows the line end.
TEST(Render, TreatsATrailingLineEndAsAnEmptyLastLine)
{
    EXPECT_EQ(renderRows({{false, {"a\n", "b"}}}),
              "+---+---+\n"
              "| a | b |\n"
              "|   |   |\n"
              "+---+---+\n");
}

// The longest row sets the number of columns, here 3 from the row with "extra". The header and the
// last row are filled up to that number.
TEST(Render, FillsMissingCellsOfShortRowsWithBlanks)
{
    EXPECT_EQ(renderRows({{true, {"ID", "Model"}}, {false, {"0", "Ostrel-K1", "extra"}}, {false, {"1"}}}),
              "+----+-----------+-------+\n"
              "| ID | Model     |       |\n"
              "+----+-----------+-------+\n"
              "| 0  | Ostrel-K1 | extra |\n"
              "| 1  |           |       |\n"
              "+----+-----------+-------+\n");
}

// The column has width 0, so only its two padding blanks remain, and two dashes in each rule.
TEST(Render, DrawsAColumnEmptyEverywhereTwoBlanksWide)
{
    EXPECT_EQ(renderRows({{true, {"A", "", "C"}}, {false, {"1", "", "3"}}, {false, {"4"}}}),
              "+---+--+---+\n"
              "| A |  | C |\n"
              "+---+--+---+\n"
              "| 1 |  | 3 |\n"
              "| 4 |  |   |\n"
              "+---+--+---+\n");
}

TEST(Render, DrawsAnEmptyRowBetweenWrittenRowsOneLineHigh)
{
    TablePtr table = newTable();
    ft_write(table.get(), "a");
    ft_ln(table.get());
    // Ends row 1 without a cell, so "b" lands in row 2 and row 1 must still take up a line.
    ft_ln(table.get());
    ft_write(table.get(), "b");
    ft_ln(table.get());
    EXPECT_STREQ(ft_to_string(table.get()),
                 "+---+\n"
                 "| a |\n"
                 "|   |\n"
                 "| b |\n"
                 "+---+\n");
}

// Empty text is not the same as a null result, which render() would show as "<null>". Neither a
// header mark nor an ended row counts as a cell, so the second render is empty too.
TEST(Render, RendersATableWithoutCellsAsEmptyText)
{
    TablePtr table = newTable();
    EXPECT_STREQ(ft_to_string(table.get()), "");
    ft_set_cell_prop(table.get(), 0, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_HEADER);
    ft_ln(table.get());
    EXPECT_STREQ(ft_to_string(table.get()), "");
}

// "µBlaze" has 7 bytes in UTF-8 but 6 code points, and is padded as 6. The emoji also counts as
// one, so in a 10 wide column 9 blanks of padding follow it, even where a terminal draws it two
// cells wide.
TEST(Render, CountsColumnWidthsInCodePoints)
{
    EXPECT_EQ(renderRows({{true, {"Design", "µBlaze", "Build"}}, {false, {"0x00000002", "0x00000003", "17"}},
                          {false, {"ü", "€\n😀", "Ω"}}}),
              "+------------+------------+-------+\n"
              "| Design     | µBlaze     | Build |\n"
              "+------------+------------+-------+\n"
              "| 0x00000002 | 0x00000003 | 17    |\n"
              "| ü          | €          | Ω     |\n"
              "|            | 😀          |       |\n"
              "+------------+------------+-------+\n");
}

// ft_write stores a bar as plain text, unlike ft_printf, which starts a new cell at each one. The
// second cell ends in a line end, hence the blank third line of that row.
TEST(Render, KeepsBarsInsideWrittenCells)
{
    // GPIO states and level indicators hold '|' in their text.
    EXPECT_EQ(renderRows({{true, {"GPI Status", "VU|PEAK|CLIP (PRE FADER)"}},
                          {false, {"|0|1|", "IN0 -12.50|-3.25|0\nIN1 -1.00|-0.50|1\n"}}}),
              "+------------+--------------------------+\n"
              "| GPI Status | VU|PEAK|CLIP (PRE FADER) |\n"
              "+------------+--------------------------+\n"
              "| |0|1|      | IN0 -12.50|-3.25|0       |\n"
              "|            | IN1 -1.00|-0.50|1        |\n"
              "|            |                          |\n"
              "+------------+--------------------------+\n");
}

// A header of two lines is still one row: the separator comes below its last line, and the
// one-line "ID" is padded underneath.
TEST(Render, LinesUpAMultiLineHeaderRow)
{
    EXPECT_EQ(renderRows({{true, {"ID", "Internal sample rate\n(Hz)", "Hardware latency\n(samples - ms)"}},
                          {false, {"0", "48000(Locked)", "64 - 1.3"}}}),
              "+----+----------------------+------------------+\n"
              "| ID | Internal sample rate | Hardware latency |\n"
              "|    | (Hz)                 | (samples - ms)   |\n"
              "+----+----------------------+------------------+\n"
              "| 0  | 48000(Locked)        | 64 - 1.3         |\n"
              "+----+----------------------+------------------+\n");
}

struct WidthCase {
    // Becomes the last part of the test's name, so gtest requires it to be unique and made of
    // letters, digits or underscores.
    const char* name;
    const char* text;
    size_t width;
};

// Has no state of its own; it only ties the parameter type to the TEST_P below.
class TextWidth : public testing::TestWithParam<WidthCase> {
};

TEST_P(TextWidth, CountsOneForEachCodePointOrStrayByte)
{
    EXPECT_EQ(fort::textWidth(GetParam().text), GetParam().width);
}

// Well-formed sequences count 1 whatever their length. In malformed ones each byte counts by
// itself: the surrogate ED A0 80 gives 3, and E2 followed by 'a' and AC gives 3 as well. Some
// literals are split, as in "\xB5" "Blaze", because a hex escape takes in every hex digit that
// follows and would swallow the 'B'.
INSTANTIATE_TEST_SUITE_P(Cases, TextWidth,
                         testing::Values(WidthCase{"Empty", "", 0},
                                         WidthCase{"Ascii", "Boot", 4},
                                         WidthCase{"TwoByte", "µBlaze", 6},
                                         WidthCase{"Degree", "n°", 2},
                                         WidthCase{"ThreeByte", "€5", 2},
                                         WidthCase{"FourByte", "😀!", 2},
                                         WidthCase{"LoneLatin1Byte", "\xB5" "Blaze", 6},
                                         WidthCase{"CutOffSequence", "\xE2\x82", 2},
                                         WidthCase{"Overlong", "\xC0\xAF", 2},
                                         WidthCase{"Surrogate", "\xED\xA0\x80", 3},
                                         WidthCase{"AboveUnicode", "\xF4\x90\x80\x80", 4},
                                         WidthCase{"BrokenByAscii", "\xE2" "a\xAC", 3}),
                         [](const testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

}  // namespace
