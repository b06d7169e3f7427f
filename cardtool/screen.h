// The screen of tables: built anew on every pass, then printed below the
// heading.
#pragma once

#include <vector>

#include "quillane/quillane.h"
#include "tables.h"

namespace cardtool {

std::vector<TableEntry> buildScreen(Ostrel::ISystem& system);

// "\t", the title, " :\n", the rendered table and a line end, per table.
void printTables(const std::vector<TableEntry>& tables);

}  // namespace cardtool
