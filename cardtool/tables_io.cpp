// Audio I/O, GPIO and CODEC.
#include <iostream>

#include "tables.h"
#include "text.h"

namespace cardtool {

namespace {

// Two inputs and two outputs give "2/2"; a kind of I/O the card lacks gives "0/0".
std::string inOut(size_t inputs, size_t outputs) { return format("%zu/%zu", inputs, outputs); }

// "|0|1|": one state per line between bars, "ERR" for a state that cannot
// be read.
template <class ReadState>
std::string gpioStates(size_t amount, ReadState readState)
{
    // Each state adds a bar and its value, and the closing bar comes last: off then on gives "|0",
    // "|0|1" and finally "|0|1|". With an amount of 0 the loop does not run and the text is a
    // single "|".
    std::string text;
    for (size_t i = 0; i < amount; ++i) {
        bool on = false;
        text += readState(i, &on) == Ostrel::Enum::Success ? (on ? "|1" : "|0") : "|ERR";
    }
    return text + "|";
}

}  // namespace

fort::char_table buildAudioIoTable(const ScreenCards& cards)
{
    fort::char_table table;
    table << fort::header << "ID" << "Model" << "Global I/O" << "Analog I/O" << "AES/EBU I/O" << "MADI I/O"
          << fort::endr;
    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        // These amounts come back as plain return values, with no status to check, unlike the GPIO
        // amounts.
        table << card.getCardIndex() << row.model
              << inOut(card.getGlobalInputAmount(), card.getGlobalOutputAmount())
              << inOut(card.getAnalogInputAmount(), card.getAnalogOutputAmount())
              << inOut(card.getAesInputAmount(), card.getAesOutputAmount())
              << inOut(card.getMadiInputAmount(), card.getMadiOutputAmount()) << fort::endr;
    }
    return table;
}

fort::char_table buildGpioTable(const ScreenCards& cards)
{
    fort::char_table table;
    table << fort::header << "ID" << "Model" << "GPI Amount" << "GPI Status" << "GPO Amount" << "GPO Status"
          << fort::endr;
    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        table << card.getCardIndex() << row.model;

        // Starts at 0 so that a failed read that leaves it alone asks for no states: the row then
        // shows 0 and "|", and keeps its full number of cells.
        size_t gpis = 0;
        if (card.getGpiAmount(&gpis) != Ostrel::Enum::Success)
            std::cout << "ERROR - Cannot get the GPI amount!\n";
        // The states hold '|': written as one cell, never split.
        table << gpis << gpioStates(gpis, [&](size_t n, bool* on) { return card.getGpiStatus(n, on); });

        size_t gpos = 0;
        if (card.getGpoAmount(&gpos) != Ostrel::Enum::Success)
            std::cout << "ERROR - Cannot get the GPO amount!\n";
        // Reads the outputs the way the inputs are read. The lambda holds the card by reference,
        // which is fine because gpioStates calls it before returning and does not keep it.
        table << gpos << gpioStates(gpos, [&](size_t n, bool* on) { return card.getGpoStatus(n, on); })
              << fort::endr;
    }
    return table;
}

fort::char_table buildCodecTable(const ScreenCards& cards)
{
    fort::char_table table;
    table << fort::header << "ID" << "Model" << "ASRC" << fort::endr;
    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        bool on = false;
        const char* asrc = card.getAsrc(&on) != Ostrel::Enum::Success ? "???" : (on ? "On" : "Off");
        table << card.getCardIndex() << row.model << asrc << fort::endr;
    }
    return table;
}

}  // namespace cardtool
