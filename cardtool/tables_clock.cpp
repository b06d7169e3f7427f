// Sync Info, Sync sources availability and Clock priority order.
#include <iostream>

#include "tables.h"
#include "text.h"

namespace cardtool {

namespace {

// The clock record holds a source code as a plain number, and the cast to the library's enum
// checks no range.
const char* syncSourceName(uint32_t code)
{
    return Ostrel::convertSyncSourceCodeToName(static_cast<Ostrel::OstrelSyncSourceCode_>(code));
}

// Serves as the loop condition for the header and for the rows, so that both get the same number
// of source columns. The loops end at the first code refused, so a valid code after a gap would
// not be reached.
bool isSyncSource(size_t code)
{
    // The record holds four sources whatever the API calls valid.
    return code < 4 && Ostrel::isSyncSourceCodeValid(static_cast<Ostrel::OstrelSyncSourceCode_>(code));
}

}  // namespace

fort::char_table buildSyncInfoTable(const ScreenCards& cards)
{
    fort::char_table table;
    table << fort::header << "ID" << "Model" << "Internal sample rate\n(Hz)" << "Inter-card sync"
          << "Hardware latency\n(samples - ms)" << fort::endr;
    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        table << card.getCardIndex() << row.model;

        unsigned long rate = 0;
        bool locked = false;
        if (card.getSamplingRate(&rate, &locked) != Ostrel::Enum::Success)
            std::cout << "ERROR - Cannot get the card sampling rate!\n";
        // No space goes between the two: 96000 with a lock gives "96000(Locked)", the exact text
        // the dialogue tests compare.
        table << format("%lu%s", rate, locked ? "(Locked)" : "(Unlocked)");

        table << card.getIntercardSyncStatus();

        unsigned long latency = 0;
        if (card.getHwLatency(&latency) != Ostrel::Enum::Success)
            std::cout << "ERROR - Cannot get the card latency!\n";
        // The samples come from the checked read and the milliseconds from a second call that
        // returns its value directly. A latency of 64 with a period of 1.33 reads "64 - 1.3".
        table << format("%lu - %.1f", latency, card.getHwLatencyPeriod()) << fort::endr;
    }
    return table;
}

fort::char_table buildSyncSourcesTable(const ScreenCards& cards)
{
    fort::char_table table;
    table << fort::header << "ID" << "Current card clock";
    for (size_t code = 0; isSyncSource(code); ++code)
        table << syncSourceName(uint32_t(code));
    table << fort::endr;

    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        Ostrel::CardClockStates_ states{};
        if (card.getCardClockStates(&states) != Ostrel::Enum::Success) {
            std::cout << " buildSyncSourcesTable() - getCardClockStates error\n";
            // Cleared once more because a failed call may have filled part of the record. The
            // source cells then read "No signal detected", "Not locked" and 0.
            states = {};
        }
        table << card.getCardIndex()
              << format("%s\n  (%u)", syncSourceName(states.currentClock), states.currentFrequency);
        for (size_t code = 0; isSyncSource(code); ++code) {
            const Ostrel::syncSource_& source = states.syncSource[code];
            table << format("%s\n  %s (%u)", source.available ? "Signal detected" : "No signal detected",
                            source.locked ? "Locked" : "Not locked", source.frequency);
        }
        table << fort::endr;
    }
    return table;
}

fort::char_table buildClockPriorityTable(const ScreenCards& cards)
{
    fort::char_table table;
    table << fort::header << "ID" << "Model";
    // Headings follow the indexes the API accepts, while a row writes first, second and third.
    // They line up as long as the valid indexes are 0 to 2.
    for (size_t index = 0; Ostrel::isClockPriorityIndexValid(index); ++index)
        table << format("Clock priority n.%zu", index);
    table << fort::endr;

    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        table << card.getCardIndex() << row.model;
        // A card whose priorities cannot be read gets a row that ends here.
        Ostrel::CardClockPriorities_ priorities{};
        if (card.getClockPrioritiesCode(&priorities) == Ostrel::Enum::Success)
            table << card.getClockPriorityName(priorities.first) << card.getClockPriorityName(priorities.second)
                  << card.getClockPriorityName(priorities.third);
        table << fort::endr;
    }
    return table;
}

}  // namespace cardtool
