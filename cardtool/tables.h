// The ten tables of the screen. Each has a header row, then one row per
// card in the system object's order. A read that fails prints its message
// on the standard output while the table is built (before the screen is
// cleared) and leaves the cell with what the zeroed record holds.
#pragma once

#include <string>

#include "fort.hpp"
#include "quillane/quillane.h"

namespace cardtool {

struct TableEntry {
    std::string title;
    fort::char_table table;
};

fort::char_table buildGeneralInfoTable(Ostrel::ISystem& system);
fort::char_table buildCardIdentityTable(Ostrel::ISystem& system);
fort::char_table buildSyncInfoTable(Ostrel::ISystem& system);
fort::char_table buildSyncSourcesTable(Ostrel::ISystem& system);
fort::char_table buildClockPriorityTable(Ostrel::ISystem& system);
fort::char_table buildAudioIoTable(Ostrel::ISystem& system);
fort::char_table buildGpioTable(Ostrel::ISystem& system);
fort::char_table buildCodecTable(Ostrel::ISystem& system);
// Inputs and recording channels; playback channels and outputs.
fort::char_table buildInputIndicatorsTable(Ostrel::ISystem& system);
fort::char_table buildOutputIndicatorsTable(Ostrel::ISystem& system);

}  // namespace cardtool
