// Small records that card operations fill for their callers.
#pragma once

#include <wdm.h>

#include "ostrel/control_contract.h"

// How a WaveRT stream names itself to the card's stream operations.
struct StreamId {
    ULONG endpointIndex;
    ULONG channelCount;  // of the stream's format
    ULONG isPlayback;
};

struct CardLatencyInfo {
    ULONG fifoSize;  // frames per DMA descriptor
    ULONG chipsetDelay;
    ULONG codecDelay;
};

// The register a WaveRT stream reads as its clock.
struct CardClockRegister {
    volatile ULONG* address;
    ULONG width;  // bits
    ULONG64 numerator;
    ULONG64 denominator;
    ULONG accuracy;
};

struct SyncSourceLockState {
    UCHAR locked;
    ULONG frequency;  // Hz, 0 when not locked
};

struct CardHwUnits {
    ULONG designId;
    ULONG controlVersion;
    ULONG mixerVersion;
    ULONG ampInVersion;
    ULONG ampOutVersion;
    ULONG processorVersion;  // filled by the caller from the microcontroller
    ULONG fpgaBuild;
    UCHAR factoryImage;
};

struct PortConfigState {
    ULONG index;
    UCHAR enable;  // bit 31
    UCHAR flag;    // bit 24
    UCHAR status;  // bit 25
    UCHAR fieldA;  // bits 16-23
    UCHAR fieldB;  // bits 8-15
    UCHAR low;     // bits 0-7
};

// One level-indicator record as command 35 returns it.
struct ChannelIndicator {
    ULONG levelAccumulator;
    ULONG peak;
    ULONG clip;      // 0 or 1
    ULONG gainCode;  // 10 bits, 901 = 0 dB
};
static_assert(sizeof(ChannelIndicator) == ostrel::kIndicatorRecordSize, "indicator record");

// Words of the register dump of command 28: the microcontroller's eight
// registers, then the card's.
constexpr ULONG kDumpWords = 126;
constexpr ULONG kDumpMcuWords = 8;
