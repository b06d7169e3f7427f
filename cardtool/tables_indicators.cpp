// The two Channels Indicators tables.
//
// A card reports 2n indicator records, n being its input plus output count.
// Its meter block holds sixteen: records 0-3 are the playback channels, 4-7
// the physical inputs, 8-11 the physical outputs and 12-15 the recording
// channels. Every model is shown with that layout, four channels per group;
// records a card does not report (fewer than sixteen) get no line, and a
// card with more channels shows the first sixteen records only.
#include <iostream>
#include <vector>

#include "tables.h"
#include "text.h"

namespace cardtool {

namespace {

constexpr size_t kChannelsPerGroup = 4;

// One indicator cell: four channels of one group, before or after the fader.
struct IndicatorCell {
    const char* name;      // "IN", "REC", "PLAY", "OUT"
    size_t firstRecord;
    bool preFader;
    const char* vuPeakBar;  // between VU and peak: "|", or "| " for the outputs
};

std::string indicatorLines(const IndicatorCell& cell, const std::vector<Ostrel::card_channel_indicators_>& records,
                           size_t reported)
{
    std::string text;
    for (size_t k = 0; k < kChannelsPerGroup && cell.firstRecord + k < reported; ++k) {
        const Ostrel::card_channel_indicators_& r = records[cell.firstRecord + k];
        float vu = cell.preFader ? r.preVu : r.postVu;
        float peak = cell.preFader ? r.prePeak : r.postPeak;
        bool clip = cell.preFader ? r.preClip : r.postClip;
        text += format("%s%zu %.2f%s%.2f|%d\n", cell.name, k, vu, cell.vuPeakBar, peak, clip ? 1 : 0);
    }
    return text;
}

fort::char_table buildIndicatorsTable(const ScreenCards& cards, const IndicatorCell (&cells)[4])
{
    fort::char_table table;
    table << fort::header << "ID" << "Model" << "Clip threshold" << "VU|PEAK|CLIP (PRE FADER)"
          << "VU|PEAK|CLIP (POST FADER)" << "VU|PEAK|CLIP (PRE FADER)" << "VU|PEAK|CLIP (POST FADER)" << fort::endr;
    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        table << card.getCardIndex() << row.model;

        float threshold = 0;
        if (card.getClipThreshold(&threshold) != Ostrel::Enum::Success)
            std::cout << "ERROR - Cannot get the card clic threshold!\n";
        table << format("%.2f", threshold);

        const size_t reported = 2 * (card.getGlobalInputAmount() + card.getGlobalOutputAmount());
        std::vector<Ostrel::card_channel_indicators_> records(reported > 0 ? reported : 1);
        bool read = card.getChannelsIndicators(static_cast<unsigned long>(reported), records.data()) ==
                    Ostrel::Enum::Success;
        // The cells hold '|': each is written whole, never split.
        for (const IndicatorCell& cell : cells)
            table << (read ? indicatorLines(cell, records, reported) : std::string("??? | ??? | ???"));
        table << fort::endr;
    }
    return table;
}

}  // namespace

fort::char_table buildInputIndicatorsTable(const ScreenCards& cards)
{
    static const IndicatorCell cells[4] = {
        {"IN", 4, true, "|"},
        {"IN", 4, false, "|"},
        {"REC", 12, true, "|"},
        {"REC", 12, false, "|"},
    };
    return buildIndicatorsTable(cards, cells);
}

fort::char_table buildOutputIndicatorsTable(const ScreenCards& cards)
{
    static const IndicatorCell cells[4] = {
        {"PLAY", 0, true, "|"},
        {"PLAY", 0, false, "|"},
        {"OUT", 8, true, "| "},
        {"OUT", 8, false, "| "},
    };
    return buildIndicatorsTable(cards, cells);
}

}  // namespace cardtool
