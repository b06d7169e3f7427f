// The C++ table: streaming cells, copies, and failures as exceptions.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "failing_memory.h"
#include "fort.hpp"

namespace {

TEST(CppTable, StreamsHeaderRowsCellsAndValues)
{
    fort::utf8_table table;
    table << fort::header << "ID" << std::string("Clip threshold") << fort::endr;
    table << 0 << 1.5 << fort::endr;
    // The '|' stays part of the cell, because write_ln goes through ft_u8write and only the printf
    // functions split their text.
    table.write_ln("1", std::string("µ|2"));
    EXPECT_EQ(table.row_count(), 3u);
    EXPECT_EQ(table.to_string(),
              "+----+----------------+\n"
              "| ID | Clip threshold |\n"
              "+----+----------------+\n"
              "| 0  | 1.5            |\n"
              "| 1  | µ|2            |\n"
              "+----+----------------+\n");
}

TEST(CppTable, CopiesAreIndependentValues)
{
    std::vector<fort::utf8_table> screen;
    {
        fort::utf8_table table;
        table << fort::header << "T" << fort::endr;
        screen.push_back(table);
        // The pushed copy has its own cells, so this row reaches only the local table, which is
        // then moved into the second element.
        table << "only in the first" << fort::endr;
        screen.push_back(std::move(table));
    }
    fort::utf8_table assigned;
    // operator= takes its argument by value, so the copy is complete before the swap and the later
    // write to screen[0] cannot reach it.
    assigned = screen[0];
    screen[0] << "x" << fort::endr;

    // A header row that is also the last row gets its own line and the closing line, hence two in
    // a row.
    EXPECT_EQ(assigned.to_string(), "+---+\n| T |\n+---+\n+---+\n");
    EXPECT_EQ(screen[0].to_string(), "+---+\n| T |\n+---+\n| x |\n+---+\n");
    EXPECT_EQ(screen[1].to_string(),
              "+-------------------+\n"
              "| T                 |\n"
              "+-------------------+\n"
              "| only in the first |\n"
              "+-------------------+\n");
}

TEST(CppTable, RendersAnEmptyTableAsEmptyText)
{
    fort::utf8_table table;
    EXPECT_TRUE(table.is_empty());
    EXPECT_EQ(table.to_string(), "");
}

TEST(CppTable, ThrowsWhenMemoryRunsOut)
{
    // Declared before the table so that it is destroyed after it: the table's blocks are freed
    // while the test's functions are still installed.
    fort_test::FailingMemory memory;
    fort::utf8_table table;
    table << fort::header << std::string(64, 'h') << fort::endr;

    memory.failAfter(0);
    EXPECT_THROW(fort::utf8_table{}, std::bad_alloc);
    // ft_copy_table returns just NULL, which the copy constructor reports as runtime_error. A
    // failed write returns FT_MEMORY_ERROR instead, and check turns that into bad_alloc.
    EXPECT_THROW(fort::utf8_table{table}, std::runtime_error);
    EXPECT_THROW(table.to_string(), std::runtime_error);
    EXPECT_THROW(table << std::string(64, 'c'), std::bad_alloc);

    memory.neverFail();
    // The failed write was aimed at row 1, so a count of one shows that no empty row was left
    // behind.
    EXPECT_EQ(table.row_count(), 1u);
    fort::utf8_table copy(table);
    EXPECT_EQ(copy.to_string(), table.to_string());
}

}  // namespace
