// Memory of the requesting program. Drivers here are built without
// exceptions, so the probe and copy routines return a status instead of
// raising one: STATUS_ACCESS_VIOLATION for a range outside the user address
// space or one the requester cannot read or write. Copies reach the
// requester's memory through the accessor of the current request thread
// (nthost/user.h): this process in unit tests, the client over its
// connection in the machine.
#pragma once

#include "nt/status.h"

extern ULONG_PTR MmUserProbeAddress;
#define MM_USER_PROBE_ADDRESS MmUserProbeAddress

// Checks that [Address, Address + Length) lies below the user address limit
// and is aligned. A zero length always succeeds.
NTSTATUS ProbeForRead(const volatile VOID* Address, SIZE_T Length, ULONG Alignment);
// Also checks that the requester can write the range.
NTSTATUS ProbeForWrite(volatile VOID* Address, SIZE_T Length, ULONG Alignment);

NTSTATUS MmCopyFromUser(PVOID Destination, const volatile VOID* UserSource, SIZE_T Length);
NTSTATUS MmCopyToUser(volatile VOID* UserDestination, const VOID* Source, SIZE_T Length);
NTSTATUS MmZeroUser(volatile VOID* UserDestination, SIZE_T Length);

// The identity of the requesting thread (the client thread in the machine).
HANDLE PsGetCurrentThreadId(VOID);
HANDLE PsGetCurrentProcessId(VOID);
