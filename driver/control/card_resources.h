// CardResources: a card's PCI identity and hardware resources, read by the
// factory from the start request's resource list and the configuration
// space, copied by the card and read by the PCIe/XDMA engine.
#pragma once

#include <wdm.h>

constexpr ULONG kMaxCardMemoryRanges = 6;
constexpr ULONG kMaxCardMessageInterrupts = 8;

struct CardMemoryRange {
    ULONG64 physicalAddress;
    PVOID mappedAddress;  // written by the engine when it maps the range
    ULONG length;
};

struct CardInterrupt {
    ULONG vector;
    ULONG level;
    KAFFINITY affinity;
    USHORT flags;
};

struct CardResources {
    // Resources of each type in the translated list (types 1 to 6).
    ULONG portCount;
    ULONG interruptCount;
    ULONG memoryCount;
    ULONG dmaCount;  // channel pairs; the factory forces it to 1
    ULONG deviceSpecificCount;
    ULONG busNumberCount;

    ULONG memoryRangeCount;
    CardMemoryRange memoryRanges[kMaxCardMemoryRanges];
    ULONG messageInterruptCount;
    CardInterrupt messageInterrupts[kMaxCardMessageInterrupts];
    BOOLEAN hasLineInterrupt;
    CardInterrupt lineInterrupt;
    // Synchronisation IRQL of the card's interrupt: the first message
    // interrupt's level, else the line interrupt's.
    KIRQL interruptIrql;

    // PCI identity from configuration space.
    USHORT vendorId;
    USHORT deviceId;
    USHORT subsystemId;
    USHORT subsystemVendorId;
    UCHAR revisionId;
    UCHAR interruptLine;
    UCHAR interruptPin;
    UCHAR minimumGrant;
    UCHAR maximumLatency;

    ULONG busNumber;
    ULONG uiNumber;  // the slot

    // Filled from the model class: the memory-range index of the user BAR
    // (A) and of the XDMA BAR (B).
    ULONG dmaParameterA;
    ULONG dmaParameterB;
};

// Model code of a card: bits 5 to 7 of its PCI subsystem ID.
inline ULONG cardModelCode(const CardResources& resources) { return (resources.subsystemId >> 5) & 7; }
