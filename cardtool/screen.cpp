/*
 * Lists the cards of the system object, passes that one list to a builder per table, and writes
 * the finished tables to standard output. The list refers to the cards in place, so the system
 * object must stay alive while the tables are built.
 */
#include "screen.h"

#include <iostream>

namespace cardtool {

std::vector<TableEntry> buildScreen(Ostrel::ISystem& system)
{
    ScreenCards cards;
    for (size_t i = 0; i < system.getAmount(); ++i)
        cards.push_back({system[i], system[i].getModelName()});

    std::vector<TableEntry> tables;
    tables.push_back({"General Info", buildGeneralInfoTable(cards)});
    tables.push_back({"Card Identity", buildCardIdentityTable(cards)});
    tables.push_back({"Sync Info", buildSyncInfoTable(cards)});
    tables.push_back({"Sync sources availability", buildSyncSourcesTable(cards)});
    tables.push_back({"Clock priority order", buildClockPriorityTable(cards)});
    tables.push_back({"Audio I/O", buildAudioIoTable(cards)});
    tables.push_back({"GPIO", buildGpioTable(cards)});
    tables.push_back({"CODEC", buildCodecTable(cards)});
    // Two tables carry this title, inputs first, so a lookup by title alone cannot tell them
    // apart.
    tables.push_back({"Channels Indicators", buildInputIndicatorsTable(cards)});
    tables.push_back({"Channels Indicators", buildOutputIndicatorsTable(cards)});
    return tables;
}

void printTables(const std::vector<TableEntry>& tables)
{
    for (const TableEntry& entry : tables)
        std::cout << "\t" << entry.title << " :\n" << entry.table.to_string() << "\n";
}

}  // namespace cardtool
