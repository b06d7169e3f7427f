#include "screen.h"

#include <iostream>

namespace cardtool {

std::vector<TableEntry> buildScreen(Ostrel::ISystem& system)
{
    std::vector<TableEntry> tables;
    tables.push_back({"General Info", buildGeneralInfoTable(system)});
    tables.push_back({"Card Identity", buildCardIdentityTable(system)});
    tables.push_back({"Sync Info", buildSyncInfoTable(system)});
    tables.push_back({"Sync sources availability", buildSyncSourcesTable(system)});
    tables.push_back({"Clock priority order", buildClockPriorityTable(system)});
    tables.push_back({"Audio I/O", buildAudioIoTable(system)});
    tables.push_back({"GPIO", buildGpioTable(system)});
    tables.push_back({"CODEC", buildCodecTable(system)});
    tables.push_back({"Channels Indicators", buildInputIndicatorsTable(system)});
    tables.push_back({"Channels Indicators", buildOutputIndicatorsTable(system)});
    return tables;
}

void printTables(const std::vector<TableEntry>& tables)
{
    for (const TableEntry& entry : tables)
        std::cout << "\t" << entry.title << " :\n" << entry.table.to_string() << "\n";
}

}  // namespace cardtool
