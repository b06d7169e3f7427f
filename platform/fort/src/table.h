// What a table holds: the cells as written, the row types and the write
// position. Rendering reads it, the API functions change it.
#pragma once

#include <cstddef>

#include "fort.h"
#include "memory.h"

struct ft_table {
    using Row = fort::Vector<fort::String>;
    static constexpr unsigned char kTypeUnset = 0xFF;

    fort::Vector<Row> rows;                // grows only when a cell is written
    fort::Vector<unsigned char> rowTypes;  // by row index; kTypeUnset = anyRowType
    int anyRowType = FT_ROW_COMMON;
    std::size_t curRow = 0;
    std::size_t curCol = 0;
    fort::String rendered;  // the text last returned by ft_to_string

    bool isHeaderRow(std::size_t row) const
    {
        int type = row < rowTypes.size() && rowTypes[row] != kTypeUnset ? rowTypes[row] : anyRowType;
        return type == FT_ROW_HEADER;
    }
};

namespace fort {

// The default-style drawing of the table; throws std::bad_alloc.
String render(const ft_table& table);

}  // namespace fort
