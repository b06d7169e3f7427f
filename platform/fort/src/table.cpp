// Life, write position, row types and rendering of a table. Memory failures
// never leave the library as exceptions: they become NULL or FT_MEMORY_ERROR
// and leave the table as it was.
#include <cstdint>
#include <new>
#include <stdexcept>

#include "table.h"

namespace {

// Serves both creation and copying: a null source gives a fresh table, otherwise every member is
// copied, the write position and the cached text included.
ft_table_t* newTable(const ft_table* source)
{
    void* block = nullptr;
    try {
        block = fort::allocate(sizeof(ft_table));
        return source ? new (block) ft_table(*source) : new (block) ft_table();
    } catch (const std::bad_alloc&) {
        // A copy can fail after the block was obtained. The members built so far are already
        // destroyed by then, so only the raw block is left to free; if allocate itself threw,
        // block is still null and release does nothing.
        fort::release(block);
        return nullptr;
    }
}

std::size_t resolveRow(const ft_table* table, std::size_t row)
{
    return row == FT_CUR_ROW ? table->curRow : row;
}

}  // namespace

ft_table_t* ft_create_table(void)
{
    return newTable(nullptr);
}

ft_table_t* ft_copy_table(ft_table_t* table)
{
    return table ? newTable(table) : nullptr;
}

void ft_destroy_table(ft_table_t* table)
{
    if (!table)
        return;
    // The object was built with placement new, so its destructor has to be called by hand, before
    // the block that holds it is given back.
    table->~ft_table();
    fort::release(table);
}

int ft_ln(ft_table_t* table)
{
    if (!table)
        return FT_EINVAL;
    // Only the position moves: a row is stored once a cell is written in it or below it.
    ++table->curRow;
    table->curCol = 0;
    return FT_SUCCESS;
}

size_t ft_cur_row(const ft_table_t* table)
{
    return table ? table->curRow : 0;
}

size_t ft_cur_col(const ft_table_t* table)
{
    return table ? table->curCol : 0;
}

void ft_set_cur_cell(ft_table_t* table, size_t row, size_t col)
{
    if (!table)
        return;
    table->curRow = row;
    table->curCol = col;
}

int ft_is_empty(const ft_table_t* table)
{
    return ft_row_count(table) == 0;
}

size_t ft_row_count(const ft_table_t* table)
{
    return table ? table->rows.size() : 0;
}

size_t ft_col_count(const ft_table_t* table)
{
    size_t columns = 0;
    if (table) {
        for (const ft_table::Row& row : table->rows)
            columns = row.size() > columns ? row.size() : columns;
    }
    return columns;
}

int ft_set_cell_prop(ft_table_t* table, size_t row, size_t col, uint32_t property, int value)
{
    (void)col;  // the row type belongs to the whole row
    if (!table || property != FT_CPROP_ROW_TYPE || (value != FT_ROW_COMMON && value != FT_ROW_HEADER))
        return FT_EINVAL;
    if (row == FT_ANY_ROW) {
        table->anyRowType = value;
        return FT_SUCCESS;
    }
    row = resolveRow(table, row);
    // With this index row + 1 would wrap to 0, and the resize below would empty rowTypes.
    if (row == SIZE_MAX)
        return FT_EINVAL;
    try {
        // Marking row 2 of a table without marks makes three entries, the first two unset. rows is
        // not touched, so a mark alone does not add a row.
        if (row >= table->rowTypes.size())
            table->rowTypes.resize(row + 1, ft_table::kTypeUnset);
    } catch (const std::bad_alloc&) {
        return FT_MEMORY_ERROR;
    } catch (const std::length_error&) {
        return FT_EINVAL;
    }
    table->rowTypes[row] = static_cast<unsigned char>(value);
    return FT_SUCCESS;
}

const char* ft_to_string(const ft_table_t* table)
{
    if (!table)
        return nullptr;
    // The rendered text is a cache inside a table the caller sees as const.
    ft_table* self = const_cast<ft_table*>(table);
    try {
        // Rendering into a local first keeps the previous text, and pointers to it, valid when
        // memory runs out.
        fort::String text = fort::render(*table);
        self->rendered.swap(text);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return self->rendered.c_str();
}

const char* ft_to_u8string(const ft_table_t* table)
{
    return ft_to_string(table);
}
