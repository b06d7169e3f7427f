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
constexpr ULONG kChannelInterruptMaskW1C = 0x98;  // from a channel's base

}  // namespace xdma
