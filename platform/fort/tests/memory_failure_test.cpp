// Running out of memory at every allocation of every operation: the operation
// reports it and the table stays as it was (leaks show under the sanitizers).
#include <gtest/gtest.h>

#include <string>

#include "failing_memory.h"
#include "fort.h"
#include "table_helpers.h"

namespace {

using fort_test::newTable;
using fort_test::TablePtr;

const std::string kLong(64, 'L');  // longer than any in-place string buffer

class MemoryFailure : public testing::Test {
protected:
    // Failures are switched off first, so building the table cannot fail on a limit left by an
    // earlier round. The result has two rows and two columns, with the write position at the start
    // of row 2.
    TablePtr filledTable()
    {
        memory.neverFail();
        TablePtr table = newTable();
        ft_set_cell_prop(table.get(), 0, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_HEADER);
        ft_write_ln(table.get(), "ID", kLong.c_str());
        ft_write_ln(table.get(), "0", "a\nb");
        return table;
    }

    // Switches failures off and leaves them off, so a loop that calls this has to call failAfter
    // again before its next attempt.
    std::string render(ft_table_t* table)
    {
        memory.neverFail();
        return fort_test::render(table);
    }

    fort_test::FailingMemory memory;
};

TEST_F(MemoryFailure, CreateReturnsNull)
{
    int failures = 0;
    // Each round allows one allocation more than the last, so every allocation of the operation
    // gets its turn to fail; the first round with enough of them ends the loop.
    for (long n = 0;; ++n) {
        memory.failAfter(n);
        TablePtr table = newTable();
        if (table)
            break;
        ++failures;
    }
    EXPECT_GT(failures, 0);
}

TEST_F(MemoryFailure, CopyReturnsNullOrAFullCopy)
{
    TablePtr source = filledTable();
    const std::string expected = render(source.get());
    int failures = 0;
    for (long n = 0;; ++n) {
        memory.failAfter(n);
        TablePtr copy(ft_copy_table(source.get()), &ft_destroy_table);
        if (copy) {
            EXPECT_EQ(render(copy.get()), expected);
            break;
        }
        ++failures;
    }
    // With n = 0 the table's own block fails. A second failure shows that the copying of its
    // contents was interrupted too.
    EXPECT_GT(failures, 1);
    EXPECT_EQ(render(source.get()), expected);
}

TEST_F(MemoryFailure, WriteLeavesTheTableUnchanged)
{
    TablePtr table = filledTable();
    const std::string before = render(table.get());
    int failures = 0;
    for (long n = 0;; ++n) {
        memory.failAfter(n);
        // The source has rows 0 and 1 and two columns, so success gives four rows and three
        // columns. Between the rounds the row count must fall back to two.
        ft_set_cur_cell(table.get(), 3, 2);  // a new row, past the last column
        int result = ft_write(table.get(), kLong.c_str());
        if (result == FT_SUCCESS)
            break;
        ASSERT_EQ(result, FT_MEMORY_ERROR);
        ++failures;
        EXPECT_EQ(ft_row_count(table.get()), 2u);
        EXPECT_EQ(render(table.get()), before);
    }
    EXPECT_GT(failures, 1);
    EXPECT_EQ(ft_row_count(table.get()), 4u);
    EXPECT_EQ(ft_col_count(table.get()), 3u);
}

TEST_F(MemoryFailure, PrintfReportsTheFailure)
{
    int failures = 0;
    for (long n = 0;; ++n) {
        // A new table each round, because a first cell stored before the second one fails stays
        // written. It is built before failAfter, as filledTable switches failures off.
        TablePtr table = filledTable();
        memory.failAfter(n);
        int result = ft_printf_ln(table.get(), "%s|%s", kLong.c_str(), kLong.c_str());
        // Success is the number of cells written, here two, and not FT_SUCCESS.
        if (result == 2) {
            EXPECT_EQ(ft_row_count(table.get()), 3u);
            break;
        }
        ASSERT_EQ(result, FT_MEMORY_ERROR);
        EXPECT_EQ(ft_cur_row(table.get()), 2u);  // the row was not ended
        ++failures;
    }
    EXPECT_GT(failures, 1);
}

TEST_F(MemoryFailure, RowTypeLeavesTheTableUnchanged)
{
    TablePtr table = filledTable();
    const std::string before = render(table.get());
    memory.failAfter(0);
    // Row 1000 needs 1001 type entries where the table has one, which forces an allocation.
    EXPECT_EQ(ft_set_cell_prop(table.get(), 1000, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_HEADER), FT_MEMORY_ERROR);
    EXPECT_EQ(render(table.get()), before);
}

TEST_F(MemoryFailure, RenderReturnsNullAndKeepsTheLastText)
{
    TablePtr table = filledTable();
    const std::string expected = render(table.get());
    // This pointer can be read after each failed round because a failed render does not touch the
    // cached text. The round that succeeds replaces the text, and the loop ends there without
    // reading it again.
    const char* last = ft_to_string(table.get());
    int failures = 0;
    for (long n = 0;; ++n) {
        memory.failAfter(n);
        const char* text = ft_to_string(table.get());
        if (text) {
            EXPECT_EQ(std::string(text), expected);
            break;
        }
        ++failures;
        EXPECT_EQ(std::string(last), expected);
    }
    EXPECT_GT(failures, 1);
}

}  // namespace
