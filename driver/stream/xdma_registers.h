// Byte offsets in the XDMA BAR that PCIeXDMAIp uses.
#pragma once

#include <wdm.h>

namespace xdma {

constexpr ULONG kMinBarLength = 0x602C;  // up to the last SGDMA-common register used
constexpr ULONG kIdentifierTag = 0x1FC;  // bits 31:20 of every block identifier
constexpr ULONG kIpVersion = 6;          // bits 7:0 of the config block identifier

constexpr ULONG kIrqBlock = 0x2000;
constexpr ULONG kConfigBlock = 0x3000;
constexpr ULONG kH2CChannels = 0x0000;
constexpr ULONG kC2HChannels = 0x1000;
constexpr ULONG kH2CSgdma = 0x4000;
constexpr ULONG kC2HSgdma = 0x5000;
constexpr ULONG kChannelStride = 0x100;

constexpr ULONG kIrqUserEnableW1C = 0x200C;
constexpr ULONG kIrqChannelEnableW1S = 0x2014;
constexpr ULONG kIrqChannelEnableW1C = 0x2018;
constexpr ULONG kIrqChannelRequest = 0x2044;
constexpr ULONG kIrqUserVectors = 0x2080;     // four registers: vectors 0-15
constexpr ULONG kIrqChannelVectors = 0x20A0;  // two registers: vectors 16-23
constexpr ULONG kConfigPayload = 0x3008;
constexpr ULONG kConfigReadRequest = 0x300C;
constexpr ULONG kConfigUserPayload = 0x3040;
constexpr ULONG kConfigUserReadRequest = 0x3044;
constexpr ULONG kSgdmaControlW1S = 0x6014;
constexpr ULONG kSgdmaControlW1C = 0x6018;

// From a channel's base.
constexpr ULONG kChannelIdentifier = 0x00;
constexpr ULONG kChannelControl = 0x04;
constexpr ULONG kChannelControlW1S = 0x08;
constexpr ULONG kChannelControlW1C = 0x0C;
constexpr ULONG kChannelStatus = 0x40;
constexpr ULONG kChannelStatusClearOnRead = 0x44;
constexpr ULONG kChannelCompletedCount = 0x48;
constexpr ULONG kChannelAlignments = 0x4C;
constexpr ULONG kChannelInterruptMaskW1S = 0x94;
constexpr ULONG kChannelInterruptMaskW1C = 0x98;
// From a channel's SGDMA base.
constexpr ULONG kSgdmaDescriptorLow = 0x80;
constexpr ULONG kSgdmaDescriptorHigh = 0x84;
constexpr ULONG kSgdmaDescriptorAdjacent = 0x88;
constexpr ULONG kSgdmaDescriptorCredits = 0x8C;

constexpr ULONG kChannelRun = 1u << 0;             // control bit
constexpr ULONG kChannelBusy = 1u << 0;            // status bit
constexpr ULONG kChannelStreamInterface = 1u << 15;  // identifier bit
// Control words at start: the events recorded, per direction.
constexpr ULONG kH2CStartControl = 0x00FFFE7E;
constexpr ULONG kC2HStartControl = 0x08F83E7E;
// Interrupt enable mask: descriptor stopped and descriptor completed at
// start; every event bit cleared at stop.
constexpr ULONG kStartInterruptMask = 0x6;
constexpr ULONG kStopInterruptMask = 0xFFFE3E;
// Status bits of a finished transfer.
constexpr ULONG kStatusDescriptorStopped = 0x2;
constexpr ULONG kStatusDescriptorCompleted = 0x4;
constexpr ULONG kStatusErrors = 0xFFFE28;

// Descriptors (32 bytes).
constexpr ULONG kDescriptorControl = 0;
constexpr ULONG kDescriptorLength = 4;
constexpr ULONG kDescriptorSource = 8;
constexpr ULONG kDescriptorDestination = 16;
constexpr ULONG kDescriptorNext = 24;
constexpr ULONG kDescriptorBytes = 32;
constexpr ULONG kControlCompleted = 0xAD4B0002;       // interrupt after this descriptor
constexpr ULONG kControlLastOfRing = 0xAD4B0012;      // EOP and Completed
constexpr ULONG kControlStopHere = 0xAD4B0013;        // EOP, Completed and Stop

}  // namespace xdma
