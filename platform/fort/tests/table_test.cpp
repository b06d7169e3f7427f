// Copies, row types and the rendered text's lifetime.
#include <gtest/gtest.h>

#include <string>

#include "fort.h"
#include "table_helpers.h"

namespace {

using fort_test::newTable;
using fort_test::render;
using fort_test::TablePtr;

// Checks what a table keeps over time: a copy taken in the middle of a row, row types set before
// or after the cells exist, and a rendered text that outlives a later write. Tests change a table
// step by step and then compare its full text, in which a header row shows by the separator below
// it. markHeader sets the type for a whole row; its ASSERT leaves only the helper, so the calling
// test goes on after a failure.
void markHeader(ft_table_t* table, size_t row)
{
    ASSERT_EQ(ft_set_cell_prop(table, row, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_HEADER), FT_SUCCESS);
}

TEST(Copy, SharesNothingWithItsSource)
{
    TablePtr original = newTable();
    markHeader(original.get(), 0);
    ft_write_ln(original.get(), "ID", "Model");
    ft_write(original.get(), "0");  // the copy continues from here
    // Rendered before copying, so that the copy is taken from a table that already has a rendered
    // text.
    ft_to_string(original.get());

    TablePtr copy(ft_copy_table(original.get()), &ft_destroy_table);
    ASSERT_NE(copy, nullptr);
    // The copied position is row 1, column 1, just after "0", so this text completes that row in
    // the copy alone.
    ft_write_ln(copy.get(), "Ostrel-K1");
    ft_set_cell_prop(copy.get(), 1, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_HEADER);
    // Moves only the original's position; the copy's is checked at the end.
    ft_set_cur_cell(original.get(), 0, 0);
    ft_write(original.get(), "Index");

    EXPECT_EQ(render(original.get()),
              "+-------+-------+\n"
              "| Index | Model |\n"
              "+-------+-------+\n"
              "| 0     |       |\n"
              "+-------+-------+\n");
    // Kept in a variable because the copy must give the same text before and after its source is
    // destroyed.
    const std::string copyText =
        "+----+-----------+\n"
        "| ID | Model     |\n"
        "+----+-----------+\n"
        "| 0  | Ostrel-K1 |\n"
        "+----+-----------+\n"
        "+----+-----------+\n";
    EXPECT_EQ(render(copy.get()), copyText);

    // Destroys the source first; a copy that still pointed into it would now read freed memory.
    original.reset();
    EXPECT_EQ(render(copy.get()), copyText);
    EXPECT_EQ(ft_cur_row(copy.get()), 2u);
}

TEST(RowType, MarksARowBeforeOrAfterItsCellsAreWritten)
{
    TablePtr table = newTable();
    markHeader(table.get(), 0);  // before: the row does not exist yet
    ft_write_ln(table.get(), "h0");
    ft_write(table.get(), "h1");
    // Row 1 is still current because ft_ln has not run yet. Naming only column 0 is enough to make
    // the whole row a header.
    EXPECT_EQ(ft_set_cell_prop(table.get(), FT_CUR_ROW, 0, FT_CPROP_ROW_TYPE, FT_ROW_HEADER), FT_SUCCESS);
    ft_ln(table.get());
    ft_write_ln(table.get(), "r");
    EXPECT_EQ(render(table.get()),
              "+----+\n"
              "| h0 |\n"
              "+----+\n"
              "| h1 |\n"
              "+----+\n"
              "| r  |\n"
              "+----+\n");
}

TEST(RowType, AnyRowMarksEveryRowWithoutATypeOfItsOwn)
{
    TablePtr table = newTable();
    EXPECT_EQ(ft_set_cell_prop(table.get(), FT_ANY_ROW, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_HEADER), FT_SUCCESS);
    // The row's own type wins over the one set for any row, so no line follows "b". Row 2 has no
    // type of its own and stays a header, which puts its separator right above the bottom border.
    EXPECT_EQ(ft_set_cell_prop(table.get(), 1, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_COMMON), FT_SUCCESS);
    ft_write_ln(table.get(), "a");
    ft_write_ln(table.get(), "b");
    ft_write_ln(table.get(), "c");
    EXPECT_EQ(render(table.get()),
              "+---+\n"
              "| a |\n"
              "+---+\n"
              "| b |\n"
              "| c |\n"
              "+---+\n"
              "+---+\n");
}

TEST(RowType, RefusesOtherPropertiesAndValues)
{
    TablePtr table = newTable();
    // The shifted bit is a different property, which is refused even though the value 1 is small.
    EXPECT_EQ(ft_set_cell_prop(table.get(), 0, 0, FT_CPROP_ROW_TYPE << 1, 1), FT_EINVAL);
    EXPECT_EQ(ft_set_cell_prop(table.get(), 0, 0, FT_CPROP_ROW_TYPE, 2), FT_EINVAL);
    EXPECT_EQ(ft_set_cell_prop(table.get(), SIZE_MAX, 0, FT_CPROP_ROW_TYPE, FT_ROW_HEADER), FT_EINVAL);
    EXPECT_EQ(ft_set_cell_prop(nullptr, 0, 0, FT_CPROP_ROW_TYPE, FT_ROW_HEADER), FT_EINVAL);
    // Written after the refused calls to show that none of them left a header mark: no line
    // follows "a".
    ft_write_ln(table.get(), "a");
    ft_write_ln(table.get(), "b");
    EXPECT_EQ(render(table.get()), "+---+\n| a |\n| b |\n+---+\n");
}

TEST(Rendering, KeepsTheTextUntilTheNextRenderAndFollowsChanges)
{
    TablePtr table = newTable();
    ft_write(table.get(), "a");
    const char* first = ft_to_string(table.get());
    // Copies the characters before the next write; comparing the pointer with itself later would
    // prove nothing.
    const std::string firstText = first;
    ft_write(table.get(), "b");
    EXPECT_EQ(std::string(first), firstText);  // still valid: not rendered again yet
    // This second render ends the guarantee for the first pointer, so it must not be read from
    // here on.
    EXPECT_STREQ(ft_to_u8string(table.get()), "+---+---+\n| a | b |\n+---+---+\n");
}

}  // namespace
