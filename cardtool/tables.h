// The ten tables of the screen. Each has a header row, then one row per
// card in the system object's order. A read that fails prints its message
// on the standard output while the table is built (before the screen is
// cleared) and leaves the cell with what the zeroed record holds.
#pragma once

#include <string>
#include <vector>

#include "fort.hpp"
#include "quillane/quillane.h"

namespace cardtool {

struct TableEntry {
    std::string title;
    fort::char_table table;
};

// One card of the screen with its model name, read once per pass: the name
// comes from the card's PCI identity (four requests) and nine tables show it.
struct ScreenCard {
    Ostrel::Card& card;
    const char* model;
};
using ScreenCards = std::vector<ScreenCard>;

fort::char_table buildGeneralInfoTable(const ScreenCards& cards);
fort::char_table buildCardIdentityTable(const ScreenCards& cards);
fort::char_table buildSyncInfoTable(const ScreenCards& cards);
fort::char_table buildSyncSourcesTable(const ScreenCards& cards);
fort::char_table buildClockPriorityTable(const ScreenCards& cards);
fort::char_table buildAudioIoTable(const ScreenCards& cards);
fort::char_table buildGpioTable(const ScreenCards& cards);
fort::char_table buildCodecTable(const ScreenCards& cards);
// Inputs and recording channels; playback channels and outputs.
fort::char_table buildInputIndicatorsTable(const ScreenCards& cards);
fort::char_table buildOutputIndicatorsTable(const ScreenCards& cards);

}  // namespace cardtool
