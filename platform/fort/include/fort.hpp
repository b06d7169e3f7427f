// C++ face of the table API: a value type that owns one table and reports
// failures as exceptions (std::bad_alloc when a table or a cell cannot be
// stored, std::runtime_error when a table cannot be copied or rendered).
//
//     fort::utf8_table table;
//     table << fort::header << "ID" << "Model" << fort::endr;
//     table << 0 << "Ostrel-K1" << fort::endr;
//     std::string text = table.to_string();
#pragma once

#include <cstddef>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "fort.h"

namespace fort {

// Stream manipulators: mark the current row as a header row; end the row.
struct header_t {
};
struct endr_t {
};
inline constexpr header_t header{};
inline constexpr endr_t endr{};

class utf8_table {
public:
    utf8_table()
        : table_(ft_create_table())
    {
        if (!table_)
            throw std::bad_alloc();
    }

    utf8_table(const utf8_table& other)
        : table_(ft_copy_table(other.table_))
    {
        if (!table_)
            throw std::runtime_error("Error during table copy");
    }

    utf8_table(utf8_table&& other) noexcept
        : table_(std::exchange(other.table_, nullptr))
    {
    }

    utf8_table& operator=(utf8_table other) noexcept
    {
        std::swap(table_, other.table_);
        return *this;
    }

    ~utf8_table() { ft_destroy_table(table_); }

    // A moved-from table may only be assigned to or destroyed.

    utf8_table& operator<<(header_t)
    {
        check(ft_set_cell_prop(table_, FT_CUR_ROW, FT_ANY_COLUMN, FT_CPROP_ROW_TYPE, FT_ROW_HEADER));
        return *this;
    }

    utf8_table& operator<<(endr_t)
    {
        check(ft_ln(table_));
        return *this;
    }

    // One cell holding the value as an output stream prints it.
    template <class T>
    utf8_table& operator<<(const T& value)
    {
        std::ostringstream text;
        text << value;
        write(text.str());
        return *this;
    }

    // Cells written one after another; write_ln ends the row afterwards.
    template <class... Texts>
    void write(const std::string& first, const Texts&... more)
    {
        check(ft_u8write(table_, first.c_str()));
        (check(ft_u8write(table_, std::string(more).c_str())), ...);
    }

    template <class... Texts>
    void write_ln(const std::string& first, const Texts&... more)
    {
        write(first, more...);
        check(ft_ln(table_));
    }

    std::string to_string() const
    {
        const char* text = ft_to_u8string(table_);
        if (!text)
            throw std::runtime_error("Error during table to string conversion");
        return text;
    }

    bool is_empty() const { return ft_is_empty(table_) != 0; }
    std::size_t row_count() const { return ft_row_count(table_); }
    std::size_t col_count() const { return ft_col_count(table_); }
    std::size_t cur_row() const { return ft_cur_row(table_); }
    std::size_t cur_col() const { return ft_cur_col(table_); }
    void set_cur_cell(std::size_t row, std::size_t col) { ft_set_cur_cell(table_, row, col); }

    ft_table_t* get_ft_table() noexcept { return table_; }

private:
    static void check(int result)
    {
        if (result == FT_MEMORY_ERROR)
            throw std::bad_alloc();
        if (FT_IS_ERROR(result))
            throw std::runtime_error("Error during table write");
    }

    ft_table_t* table_;
};

// Widths always count code points here, so the byte-oriented table is the
// same type.
using char_table = utf8_table;

}  // namespace fort
