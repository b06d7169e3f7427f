// Writing cells: argument lists, printf splitting, the write position and
// refused arguments.
#include <gtest/gtest.h>

#include <string>

#include "fort.h"
#include "table_helpers.h"

namespace {

using fort_test::newTable;
using fort_test::render;
using fort_test::TablePtr;

// Drives the writing calls and checks their results, the write position and the rendered text. The
// write calls report FT_SUCCESS, while the printf calls return the number of cells they wrote.
// Both go on from the current position, and the forms ending in _ln also end the row, so the order
// of calls decides where a text lands. Refused calls must return an error and leave the cells as
// they were.
TEST(Write, WritesCellsLeftToRightAndEndsRows)
{
    TablePtr table = newTable();
    EXPECT_EQ(ft_write(table.get(), "a", "b"), FT_SUCCESS);
    EXPECT_EQ(ft_cur_col(table.get()), 2u);
    EXPECT_EQ(ft_write_ln(table.get(), "c"), FT_SUCCESS);
    EXPECT_EQ(ft_cur_row(table.get()), 1u);
    EXPECT_EQ(ft_cur_col(table.get()), 0u);
    // The count tells the call how many texts follow, so it has to match the arguments.
    EXPECT_EQ(ft_nwrite_ln(table.get(), 2, "d", "e"), FT_SUCCESS);
    EXPECT_EQ(ft_u8write(table.get(), u8"µ", "f"), FT_SUCCESS);
    EXPECT_EQ(ft_u8nwrite_ln(table.get(), 1, u8"g"), FT_SUCCESS);
    // The position is now at the start of row 3, but a row nothing was written to is not counted.
    EXPECT_EQ(ft_row_count(table.get()), 3u);
    EXPECT_EQ(ft_col_count(table.get()), 3u);
    EXPECT_EQ(render(table.get()),
              "+---+---+---+\n"
              "| a | b | c |\n"
              "| d | e |   |\n"
              "| µ | f | g |\n"
              "+---+---+---+\n");
}

TEST(Write, CopiesTheTextItIsGiven)
{
    TablePtr table = newTable();
    char buffer[] = "first";
    ft_write(table.get(), buffer);
    // Changes the caller's buffer after the write; the table must still show "first".
    buffer[0] = 'X';
    EXPECT_EQ(render(table.get()), "+-------+\n| first |\n+-------+\n");
}

TEST(Write, OverwritesACellAtAChosenPosition)
{
    TablePtr table = newTable();
    ft_write_ln(table.get(), "a", "b");
    ft_write_ln(table.get(), "c", "d");
    ft_set_cur_cell(table.get(), 0, 1);
    EXPECT_EQ(ft_write(table.get(), "B!"), FT_SUCCESS);
    // Writing moves one column on from the chosen cell, to row 0, column 2, and not back to where
    // writing had stopped before.
    EXPECT_EQ(ft_cur_row(table.get()), 0u);
    EXPECT_EQ(ft_cur_col(table.get()), 2u);
    EXPECT_EQ(render(table.get()),
              "+---+----+\n"
              "| a | B! |\n"
              "| c | d  |\n"
              "+---+----+\n");
}

TEST(Write, PrintfSplitsItsOutputIntoCellsAtBars)
{
    TablePtr table = newTable();
    // The bar is looked for in the formatted output: "7|seven" gives two cells, and the next call
    // adds the third to the same row.
    EXPECT_EQ(ft_printf(table.get(), "%d|%s", 7, "seven"), 2);
    EXPECT_EQ(ft_printf_ln(table.get(), "%.2f", 1.5), 1);
    // The output "x||z" has nothing between its bars, which still makes an empty cell, so 3 are
    // written.
    EXPECT_EQ(ft_u8printf_ln(table.get(), "x||%c", 'z'), 3);
    // Empty output counts as one empty cell, and that is enough to create the third row.
    EXPECT_EQ(ft_u8printf(table.get(), "%s", ""), 1);
    EXPECT_EQ(render(table.get()),
              "+---+-------+------+\n"
              "| 7 | seven | 1.50 |\n"
              "| x |       | z    |\n"
              "|   |       |      |\n"
              "+---+-------+------+\n");
}

TEST(Write, PrintfWritesLongTextWhole)
{
    TablePtr table = newTable();
    std::string longText(5000, 'w');
    EXPECT_EQ(ft_printf(table.get(), "%s", longText.c_str()), 1);
    std::string text = render(table.get());
    // Searching with the padding and bar on both sides shows that all 5000 characters are in one
    // cell, neither cut off nor split.
    EXPECT_NE(text.find("| " + longText + " |\n"), std::string::npos);
}

TEST(Write, RefusesMissingTablesAndTexts)
{
    TablePtr table = newTable();
    ft_write(table.get(), "kept");
    const std::string before = render(table.get());

    // The first text is valid, but the null after it must refuse the whole call before "a" is
    // stored.
    EXPECT_EQ(ft_write(table.get(), "a", nullptr), FT_EINVAL);
    // A count of zero is refused even though a text is passed.
    EXPECT_EQ(ft_nwrite(table.get(), 0, "a"), FT_EINVAL);
    EXPECT_EQ(ft_nwrite(table.get(), 1, nullptr), FT_EINVAL);
    EXPECT_EQ(ft_u8nwrite(table.get(), 2, "a", nullptr), FT_EINVAL);
    EXPECT_EQ(ft_printf(table.get(), nullptr), FT_EINVAL);
    EXPECT_EQ(render(table.get()), before);  // nothing half-written
    // Still the column after "kept", so the refused calls did not move the position either.
    EXPECT_EQ(ft_cur_col(table.get()), 1u);

    EXPECT_EQ(ft_write(nullptr, "a"), FT_EINVAL);
    EXPECT_EQ(ft_u8write_ln(nullptr, "a"), FT_EINVAL);
    EXPECT_EQ(ft_printf_ln(nullptr, "a"), FT_EINVAL);
    EXPECT_EQ(ft_ln(nullptr), FT_EINVAL);
    // Functions that return a pointer report a missing table as null rather than by a code.
    EXPECT_EQ(ft_to_string(nullptr), nullptr);
    EXPECT_EQ(ft_copy_table(nullptr), nullptr);
    ft_destroy_table(nullptr);
}

TEST(Write, RefusesAPositionNoTableCanReach)
{
    TablePtr table = newTable();
    // Setting the position reports nothing here; the error shows up only when a cell is written
    // there.
    ft_set_cur_cell(table.get(), 0, SIZE_MAX);
    // Accepts any error code, as the test only requires that the write fails and leaves the table
    // empty.
    EXPECT_TRUE(FT_IS_ERROR(ft_write(table.get(), "far")));
    EXPECT_TRUE(ft_is_empty(table.get()));
    EXPECT_STREQ(ft_to_string(table.get()), "");
}

}  // namespace
