// General Info and Card Identity.
#include <iostream>

#include "tables.h"
#include "text.h"

namespace cardtool {

fort::char_table buildGeneralInfoTable(const ScreenCards& cards)
{
    fort::char_table table;
    // The tests find cells by column number counted from 0, the PCI IDs being column 4, so a new
    // column belongs at the end unless they change too.
    table << fort::header << "ID" << "Model" << "Options" << "Serial Number" << "PCI IDs" << "Bus number"
          << fort::endr;
    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        table << card.getCardIndex() << row.model << (card.isMIC() ? "MIC" : "None");

        // Zeroed first, so that a failed read that writes nothing gives an empty cell and not
        // leftover stack bytes.
        char serial[32] = {};
        if (card.getSerialNumber(serial, sizeof serial) != Ostrel::Enum::Success)
            std::cout << "ERROR - Cannot get the serial number!\n";
        table << serial;

        Ostrel::pciDesc_ pci{};
        if (card.getPciDesc(&pci) != Ostrel::Enum::Success)
            std::cout << "ERROR - Cannot get the CPI vendor Id!\n";
        // Each id is padded to four digits, 0x42 becoming "0042". The description test cuts this
        // cell at offsets 0, 5, 10 and 15 and depends on that width.
        table << format("%04x:%04x-%04x:%04x", pci.vendorId, pci.deviceId, pci.subVendorId, pci.subSystemId);

        unsigned long bus = 0;
        if (card.getBusNumber(&bus) != Ostrel::Enum::Success)
            std::cout << "ERROR - Cannot get the PCI bus number!\n";
        table << bus << fort::endr;
    }
    return table;
}

fort::char_table buildCardIdentityTable(const ScreenCards& cards)
{
    fort::char_table table;
    table << fort::header << "ID" << "Model" << "Control" << "Ampli In" << "Ampli Out" << "Mixer" << "Design"
          << "µBlaze" << "Build" << "Boot" << fort::endr;
    for (const ScreenCard& row : cards) {
        Ostrel::Card& card = row.card;
        // The result is not looked at: a card that cannot tell shows zeros.
        Ostrel::CardHwUnitsDesc_ units{};
        (void)card.getCardHwUnitsDesc(&units);
        // The cells follow the header's order. Units are padded to eight hexadecimal digits, so
        // 0x1a shows as "0x0000001a", while the build number stays decimal.
        table << card.getCardIndex() << row.model << format("0x%08x", units.controlUnit)
              << format("0x%08x", units.ampliInUnit) << format("0x%08x", units.ampliOutUnit)
              << format("0x%08x", units.mixerUnit) << format("0x%08x", units.designUnit)
              << format("0x%08x", units.procUnit) << units.fpgaBuild
              << (units.factoryBoot ? "!!!FACTORY!!!" : "User") << fort::endr;
    }
    return table;
}

}  // namespace cardtool
