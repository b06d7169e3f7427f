// The records through which card operations deliver their data.
#pragma once

#include <cstdint>

namespace Ostrel {

// PCI identity of a card.
struct pciDesc_ {
    uint16_t deviceId;
    uint16_t vendorId;
    uint16_t subVendorId;
    uint16_t subSystemId;
};

// Versions of the card's hardware units.
struct CardHwUnitsDesc_ {
    uint32_t designUnit;
    uint32_t controlUnit;
    uint32_t mixerUnit;
    uint32_t ampliInUnit;
    uint32_t ampliOutUnit;
    uint32_t procUnit;
    uint32_t fpgaBuild;
    bool factoryBoot;  // the card booted its factory image
};

// One clock source of a card.
struct syncSource_ {
    const char* name;
    bool available;      // a signal is present
    bool locked;
    uint32_t frequency;  // Hz, 0 when not locked
};

struct CardClockStates_ {
    uint32_t currentClock;      // OstrelSyncSourceCode_; 4 when the card reports an unknown source
    uint32_t currentFrequency;  // Hz
    syncSource_ syncSource[4];  // by source code
};

// Source codes of the three clock priorities.
struct CardClockPriorities_ {
    uint8_t first;
    uint8_t second;
    uint8_t third;
};

struct cardDesc_ {
    uint64_t index;
    uint32_t modelCode;  // OstrelModelId_
    const char* modelName;
    char serialNumber[32];
    pciDesc_ pci;
    uint64_t globalInputs;
    uint64_t analogInputs;
    uint64_t aesInputs;
    uint64_t madiInputs;
    uint64_t globalOutputs;
    uint64_t analogOutputs;
    uint64_t aesOutputs;
    uint64_t madiOutputs;
    uint64_t gpiAmount;
    uint64_t gpoAmount;
    CardHwUnitsDesc_ hwUnits;
    CardClockStates_ clocks;
};

struct cardStatus_ {
    uint64_t index;
    uint32_t modelCode;  // OstrelModelId_
    const char* modelName;
    char serialNumber[32];
    uint32_t samplingRate;  // Hz
    bool samplingRateLocked;
    uint32_t hwLatency;  // samples
    CardClockStates_ clocks;
    CardClockPriorities_ priorities;
    bool gpi[2];
    bool gpo[2];
    bool asrc;
};

// Level indicators of one channel, in dBFS, before and after the channel's
// gain.
struct card_channel_indicators_ {
    float preVu;
    float prePeak;
    bool preClip;
    float postVu;
    float postPeak;
    bool postClip;
};

// Production data of a card; the key unlocks the protected flash area.
// dataA and dataB are two bytes for the factory's own use (bytes 5 and 6 of
// the production area); the library stores and verifies them and gives
// them no meaning.
struct prodData_ {
    uint32_t key;
    uint64_t serialNumber;  // 40 significant bits
    uint8_t dataA;
    uint8_t dataB;
};

// What an event callback receives (see ISystem::subscribe).
struct fetchReturn_ {
    uint64_t item;       // input/output number, source code, frequency or record count
    uint64_t value;      // new GPIO state, 0, or the address of the indicator records
    uint64_t cardIndex;
};

}  // namespace Ostrel
