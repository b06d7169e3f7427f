// Device memory. MmMapIoSpace reserves an inaccessible address range per
// mapping: a plain dereference of a mapped register crashes at once. The
// register accessors below route every access inside a mapping to the
// device-memory handler that the host registered for that physical range
// (nthost/device.h).
#pragma once

#include "nt/base.h"

typedef enum _MEMORY_CACHING_TYPE {
    MmNonCached = 0,
    MmCached = 1,
    MmWriteCombined = 2,
} MEMORY_CACHING_TYPE;

PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType);
VOID MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);

ULONG READ_REGISTER_ULONG(volatile ULONG* Register);
VOID WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value);
USHORT READ_REGISTER_USHORT(volatile USHORT* Register);
VOID WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value);
UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register);
VOID WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value);
VOID READ_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count);
VOID WRITE_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count);
