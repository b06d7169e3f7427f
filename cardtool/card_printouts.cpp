/*
 * Writes a card's description and its status to standard output as tab-indented text. Both dumps
 * take a record the caller has already filled, and both hand its clock part to the same helper.
 * The status dump also asks the card itself how many GPIO lines it has, to know how many states to
 * show. Number formatting is state kept on the shared std::cout, so the order of the manipulators
 * matters.
 */
#include "card_printouts.h"

#include <algorithm>
#include <iomanip>
#include <iostream>

namespace cardtool {

namespace {

// Streaming a null char pointer is undefined behaviour, so a missing name is printed as an empty
// one.
const char* text(const char* s) { return s ? s : ""; }

// The current clock, then the three external sources.
void printClocks(const Ostrel::CardClockStates_& clocks)
{
    std::cout << "\tClocks :\n";
    std::cout << "\t\tCurrent clock   : " << clocks.currentClock << "\n";
    // The bound is fixed, so syncSource must hold at least three entries; they are labelled EXT0
    // to EXT2.
    for (int i = 0; i < 3; ++i) {
        const Ostrel::syncSource_& source = clocks.syncSource[i];
        std::cout << "\t\tEXT" << i << " clock name : " << text(source.name) << "\n";
        std::cout << "\t\tEXT" << i << " available? : " << source.available << "\n";
        std::cout << "\t\tEXT" << i << " locked?    : " << source.locked << "\n";
    }
}

// "|0|1|" for the first `amount` states of the record, which holds two.
void printGpioStates(const char* label, size_t amount, const bool (&states)[2])
{
    std::cout << label;
    // Both arguments of std::min must have one type, hence the explicit size_t. With states {1,
    // 0}, an amount of 1 gives "|1|", 5 gives "|1|0|" and 0 gives a lone "|".
    for (size_t i = 0; i < std::min<size_t>(amount, 2); ++i)
        std::cout << "|" << states[i];
    std::cout << "|\n";
}

}  // namespace

void printCardDescription(const Ostrel::cardDesc_& desc)
{
    std::cout << "Card description:\n";
    std::cout << "\tCard index         : " << desc.index << "\n";
    std::cout << "\tCard code          : " << desc.modelCode << "\n";
    std::cout << "\tCard name          : " << text(desc.modelName) << "\n";
    std::cout << "\tCard serial number : " << desc.serialNumber << "\n";
    // Hexadecimal from the PCI ids to the unit versions.
    std::cout << "\tCard PCI infos :\n " << std::hex;
    // std::setw holds for the next value only, so each id repeats it, while std::hex stays on. An
    // id of 0x1a is padded with blanks to "  1a".
    std::cout << "\t\tCard PCI DEVICE ID     : " << std::setw(4) << desc.pci.deviceId << "\n";
    std::cout << "\t\tCard PCI VENDOR ID     : " << std::setw(4) << desc.pci.vendorId << "\n";
    std::cout << "\t\tCard PCI SUB VENDOR ID : " << std::setw(4) << desc.pci.subVendorId << "\n";
    std::cout << "\t\tCard PCI SUB SYSTEM ID : " << std::setw(4) << desc.pci.subSystemId << "\n";
    std::cout << "\tCard audio IOs :\n";
    std::cout << "\t\tInputs :\n";
    // Counts are still hexadecimal here: 16 inputs read as 10.
    std::cout << "\t\t\tNumber of analog : " << desc.analogInputs << "\n";
    std::cout << "\t\t\tNumber of AES3   : " << desc.aesInputs << "\n";
    std::cout << "\t\t\tNumber of MADI   : " << desc.madiInputs << "\n";
    std::cout << "\t\t\ttotal : " << desc.globalInputs << "\n";
    std::cout << "\t\tOutputs :\n";
    std::cout << "\t\t\tNumber of analog : " << desc.analogOutputs << "\n";
    std::cout << "\t\t\tNumber of AES3   : " << desc.aesOutputs << "\n";
    std::cout << "\t\t\tNumber of MADI   : " << desc.madiOutputs << "\n";
    std::cout << "\t\t\ttotal : " << desc.globalOutputs << "\n";
    std::cout << "\tGPIO :\n";
    std::cout << "\t\tNumber of GPI : " << desc.gpiAmount << "\n";
    std::cout << "\t\tNumber of GPO : " << desc.gpoAmount << "\n";
    std::cout << "\tHw units :\n";
    std::cout << "\t\tAmpli in unit     : " << desc.hwUnits.ampliInUnit << "\n";
    std::cout << "\t\tAmpli out unit    : " << desc.hwUnits.ampliOutUnit << "\n";
    std::cout << "\t\tControl unit      : " << desc.hwUnits.controlUnit << "\n";
    std::cout << "\t\tDesign unit       : " << desc.hwUnits.designUnit << "\n";
    std::cout << "\t\tMixer unit        : " << desc.hwUnits.mixerUnit << "\n";
    std::cout << "\t\tProc unit         : " << desc.hwUnits.procUnit << "\n";
    // std::hex would otherwise stay set on std::cout, and the build number, the clocks and later
    // numbers of the dialogue would come out in hexadecimal.
    std::cout << std::dec;
    std::cout << "\t\tFPGA build number : " << desc.hwUnits.fpgaBuild << "\n";
    printClocks(desc.clocks);
}

void printCardStatus(const Ostrel::Card& card, const Ostrel::cardStatus_& status)
{
    std::cout << "Card status:\n";
    std::cout << "\tCard index         : " << status.index << "\n";
    std::cout << "\tCard code          : " << status.modelCode << "\n";
    std::cout << "\tCard name          : " << text(status.modelName) << "\n";
    std::cout << "\tCard serial number : " << status.serialNumber << "\n";
    std::cout << "\tCard sample rate   : " << status.samplingRate << "\n";
    std::cout << "\tCard latency       : " << status.hwLatency << "\n";
    printClocks(status.clocks);
    // The priorities are source codes: printed as numbers, not characters.
    std::cout << "\tClocks priorities:\n";
    std::cout << "\t\tP0 : " << unsigned(status.priorities.first) << "\n";
    std::cout << "\t\tP1 : " << unsigned(status.priorities.second) << "\n";
    std::cout << "\t\tP2 : " << unsigned(status.priorities.third) << "\n";
    std::cout << "\tGPIO states :\n";
    // Both start at 0, so an amount call that fails without writing leaves no states to print; the
    // error is shown and the dump goes on.
    size_t gpis = 0, gpos = 0;
    if (card.getGpiAmount(&gpis) != Ostrel::Enum::Success)
        std::cout << "ERROR - Cannot get the GPI amount!\n";
    printGpioStates("\t\tGPI : ", gpis, status.gpi);
    if (card.getGpoAmount(&gpos) != Ostrel::Enum::Success)
        std::cout << "ERROR - Cannot get the GPO amount!\n";
    printGpioStates("\t\tGPO : ", gpos, status.gpo);
    std::cout << "\tASRC : " << status.asrc << "\n";
}

}  // namespace cardtool
