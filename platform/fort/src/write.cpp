// Writing cells: one at a time at the write position, from argument lists or
// from printf output split at '|'.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "table.h"

namespace {

constexpr char kPrintfSeparator = '|';

// Stores one cell and moves right. Throws std::bad_alloc with the table
// unchanged, std::length_error for a position no table can reach.
void writeCell(ft_table* table, std::string_view text)
{
    // Both positions get one added below; at SIZE_MAX that would wrap to 0, and resizing rows to 0
    // would drop every row.
    if (table->curRow == SIZE_MAX || table->curCol == SIZE_MAX)
        throw std::length_error("cell position out of range");
    // The text is copied before the table is touched, so once the slot exists only a swap is left,
    // which cannot fail.
    fort::String content(text);
    size_t rowCount = table->rows.size();
    try {
        // Gaps are filled with empty rows and cells: writing at row 3, column 2 of a two-row table
        // gives four rows, row 2 being empty and row 3 holding two empty cells before the text.
        if (table->curRow >= rowCount)
            table->rows.resize(table->curRow + 1);
        ft_table::Row& row = table->rows[table->curRow];
        if (table->curCol >= row.size())
            row.resize(table->curCol + 1);
        row[table->curCol].swap(content);
    } catch (...) {
        // Growing the row can fail after rows itself has grown, so the added rows are taken off
        // again. A row that existed before is left as it was by the failed resize, and curCol has
        // not moved yet.
        table->rows.resize(rowCount);  // shrinking allocates nothing
        throw;
    }
    ++table->curCol;
}

// Runs the body and turns the two exceptions writeCell documents into result codes; other
// exceptions pass through.
template <class Body>
int guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return FT_MEMORY_ERROR;
    } catch (const std::length_error&) {
        return FT_EINVAL;
    }
}

int writeList(ft_table* table, size_t count, const char* first, va_list more, bool endRow)
{
    if (!table || count == 0 || !first)
        return FT_EINVAL;
    // A va_list can be walked only once, so the search for null cells uses a copy and leaves
    // `more` at the second cell. Searching first means a null in the last place still stops the
    // first cell from being written.
    va_list check;
    va_copy(check, more);
    bool complete = true;
    for (size_t i = 1; i < count; ++i)
        complete = va_arg(check, const void*) != nullptr && complete;
    va_end(check);
    if (!complete)
        return FT_EINVAL;

    return guarded([&] {
        writeCell(table, first);
        for (size_t i = 1; i < count; ++i)
            writeCell(table, static_cast<const char*>(va_arg(more, const void*)));
        // Reached only when all cells are stored; after a failure the position stays in the same
        // row, behind the last stored cell.
        if (endRow)
            ft_ln(table);
        return FT_SUCCESS;
    });
}

int printfCells(ft_table* table, bool endRow, const char* fmt, va_list args)
{
    if (!table || !fmt)
        return FT_EINVAL;
    // The measuring pass uses up its argument list, and args is needed again for the real
    // formatting.
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (length < 0)
        return FT_EINVAL;

    return guarded([&] {
        // The extra byte is for the terminating NUL that vsnprintf writes; the resize afterwards
        // removes it, so it does not end up in the last cell.
        fort::String text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), fmt, args);
        text.resize(static_cast<size_t>(length));

        std::string_view rest(text);
        int cells = 0;
        for (;;) {
            // "a||b" gives the cells "a", "" and "b" and returns 3. Empty output still writes one
            // empty cell and returns 1.
            size_t end = rest.find(kPrintfSeparator);
            writeCell(table, rest.substr(0, end));
            ++cells;
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        if (endRow)
            ft_ln(table);
        return cells;
    });
}

}  // namespace

// The const char* and const void* forms take their extra arguments the same
// way: as data pointers read back as const void*.

int ft_nwrite(ft_table_t* table, size_t count, const char* cell_content, ...)
{
    va_list more;
    va_start(more, cell_content);
    int result = writeList(table, count, cell_content, more, false);
    va_end(more);
    return result;
}

int ft_nwrite_ln(ft_table_t* table, size_t count, const char* cell_content, ...)
{
    va_list more;
    va_start(more, cell_content);
    int result = writeList(table, count, cell_content, more, true);
    va_end(more);
    return result;
}

int ft_u8nwrite(ft_table_t* table, size_t count, const void* cell_content, ...)
{
    va_list more;
    va_start(more, cell_content);
    int result = writeList(table, count, static_cast<const char*>(cell_content), more, false);
    va_end(more);
    return result;
}

int ft_u8nwrite_ln(ft_table_t* table, size_t count, const void* cell_content, ...)
{
    va_list more;
    va_start(more, cell_content);
    int result = writeList(table, count, static_cast<const char*>(cell_content), more, true);
    va_end(more);
    return result;
}

int ft_printf(ft_table_t* table, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = printfCells(table, false, fmt, args);
    va_end(args);
    return result;
}

int ft_printf_ln(ft_table_t* table, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = printfCells(table, true, fmt, args);
    va_end(args);
    return result;
}

// Splitting bytewise suits UTF-8 as well: '|' is ASCII and does not occur inside a multi-byte
// sequence.
int ft_u8printf(ft_table_t* table, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = printfCells(table, false, fmt, args);
    va_end(args);
    return result;
}

int ft_u8printf_ln(ft_table_t* table, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = printfCells(table, true, fmt, args);
    va_end(args);
    return result;
}
