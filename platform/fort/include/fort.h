// libfort's table API as cardtool uses it: build a table cell by cell, row by
// row, mark header rows and render it in the library's default style.
//
// Every text is UTF-8 and column widths count code points, on the plain and
// on the u8 entry points alike, so "µBlaze" is six wide whichever is used.
// No style, alignment, padding or span can be set: the default look is the
// only one (see README.md for the exact drawing rules).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Results. Non-negative values mean success.
#define FT_SUCCESS 0
#define FT_MEMORY_ERROR -1
#define FT_EINVAL -2
#define FT_INTERN_ERROR -3
#define FT_GEN_ERROR -4

#define FT_IS_SUCCESS(arg) ((arg) >= 0)
#define FT_IS_ERROR(arg) ((arg) < 0)

// Row and column wildcards for ft_set_cell_prop.
#define FT_ANY_COLUMN (UINT_MAX)
#define FT_CUR_COLUMN (UINT_MAX - 1)
#define FT_ANY_ROW (UINT_MAX)
#define FT_CUR_ROW (UINT_MAX - 1)

// Cell properties. Only the row type exists here.
#define FT_CPROP_ROW_TYPE (1U << 7)

enum ft_row_type {
    FT_ROW_COMMON = 0,
    FT_ROW_HEADER = 1,
};

typedef struct ft_table ft_table_t;

// Tables. ft_create_table and ft_copy_table return NULL when memory runs out;
// a copy shares nothing with its source. ft_destroy_table(NULL) does nothing.
ft_table_t* ft_create_table(void);
ft_table_t* ft_copy_table(ft_table_t* table);
void ft_destroy_table(ft_table_t* table);

// The write position: each written cell moves it one column right, ft_ln
// moves it to the first column of the next row.
int ft_ln(ft_table_t* table);
size_t ft_cur_row(const ft_table_t* table);
size_t ft_cur_col(const ft_table_t* table);
void ft_set_cur_cell(ft_table_t* table, size_t row, size_t col);

// Rows that hold at least one written cell, up to the last such row;
// columns of the longest row.
int ft_is_empty(const ft_table_t* table);
size_t ft_row_count(const ft_table_t* table);
size_t ft_col_count(const ft_table_t* table);

// Writes `count` cells (const char* arguments) at the write position; the text
// is copied, a '\n' in it starts a new line inside the cell. The _ln form
// ends the row afterwards. A NULL cell writes nothing (FT_EINVAL); when
// memory runs out, the cells before the failing one stay written.
int ft_nwrite(ft_table_t* table, size_t count, const char* cell_content, ...);
int ft_nwrite_ln(ft_table_t* table, size_t count, const char* cell_content, ...);
// The same with UTF-8 content given as const void* (char or char8_t text).
int ft_u8nwrite(ft_table_t* table, size_t count, const void* cell_content, ...);
int ft_u8nwrite_ln(ft_table_t* table, size_t count, const void* cell_content, ...);

// Formats like printf, then splits the result at every '|' into consecutive
// cells ("a|b" writes two cells). Text that itself holds '|' must go through
// ft_write instead. Returns the number of cells written, or an error.
int ft_printf(ft_table_t* table, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int ft_printf_ln(ft_table_t* table, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int ft_u8printf(ft_table_t* table, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int ft_u8printf_ln(ft_table_t* table, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// FT_CPROP_ROW_TYPE marks a whole row, whatever column is named: `row` is a
// row index, FT_CUR_ROW, or FT_ANY_ROW for every row without a type of its
// own. A row may be marked before any of its cells is written.
int ft_set_cell_prop(ft_table_t* table, size_t row, size_t col, uint32_t property, int value);

// Renders the table. The text belongs to the table and stays valid until the
// table is changed, rendered again or destroyed. NULL when memory runs out;
// a table without cells renders as "".
const char* ft_to_string(const ft_table_t* table);
const char* ft_to_u8string(const ft_table_t* table);

// The allocator behind every table. Both NULL restores malloc and free; a
// pair with only one of them is ignored. Set it only while no table exists:
// blocks are freed by whatever function is current when they are freed.
void ft_set_memory_funcs(void* (*f_malloc)(size_t size), void (*f_free)(void* ptr));

// ft_write(table, "a", "b", ...) and friends: the cell count is taken from the
// argument list.
template <class... Cells>
    requires(std::is_convertible_v<Cells, const char*> && ...)
inline int ft_write(ft_table_t* table, const char* cell_content, Cells... more)
{
    return ft_nwrite(table, 1 + sizeof...(more), cell_content, static_cast<const char*>(more)...);
}

template <class... Cells>
    requires(std::is_convertible_v<Cells, const char*> && ...)
inline int ft_write_ln(ft_table_t* table, const char* cell_content, Cells... more)
{
    return ft_nwrite_ln(table, 1 + sizeof...(more), cell_content, static_cast<const char*>(more)...);
}

namespace fort_detail {
template <class T>
concept Utf8Text = std::is_convertible_v<T, const char*> || std::is_convertible_v<T, const char8_t*>;
}

template <fort_detail::Utf8Text... Cells>
inline int ft_u8write(ft_table_t* table, Cells... cells)
{
    static_assert(sizeof...(cells) > 0, "ft_u8write needs at least one cell");
    return ft_u8nwrite(table, sizeof...(cells), static_cast<const void*>(cells)...);
}

template <fort_detail::Utf8Text... Cells>
inline int ft_u8write_ln(ft_table_t* table, Cells... cells)
{
    static_assert(sizeof...(cells) > 0, "ft_u8write_ln needs at least one cell");
    return ft_u8nwrite_ln(table, sizeof...(cells), static_cast<const void*>(cells)...);
}
