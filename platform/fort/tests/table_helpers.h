// An owned table and its rendered text, for the tests.
#pragma once

#include <memory>
#include <string>

#include "fort.h"

namespace fort_test {

using TablePtr = std::unique_ptr<ft_table_t, decltype(&ft_destroy_table)>;

inline TablePtr newTable()
{
    return TablePtr(ft_create_table(), &ft_destroy_table);
}

// The rendered text, or "<null>" when rendering failed.
inline std::string render(ft_table_t* table)
{
    const char* text = ft_to_string(table);
    return text ? text : "<null>";
}

}  // namespace fort_test
