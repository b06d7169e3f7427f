// Entries of the system error log: 48-byte packets without strings.
#pragma once

#include <wdm.h>

constexpr NTSTATUS kErrorLogOldSystem = NTSTATUS(0xC0040011);      // the system is older than WDM 6.0
constexpr NTSTATUS kErrorLogInitFailed = NTSTATUS(0xC0040003);     // the card's initialisation failed
constexpr NTSTATUS kErrorLogDmaAllocation = NTSTATUS(0xC0040002);  // DMA adapter or buffer not obtained

_IRQL_requires_max_(DISPATCH_LEVEL)
VOID writeErrorLogEntry(PVOID ioObject, NTSTATUS errorCode);
