// Diagnostics: DbgPrint goes to the layer's log sink (see nthost/log.h);
// NT_ASSERT is always armed, so misuse (a guarded mutex at DISPATCH_LEVEL,
// a spin lock released twice) stops the process with a message at once.
#pragma once

#include "nt/base.h"

// Not declared with the printf format attribute: the platform format has
// conversions of its own (%ws, %wZ, I64) that the compiler would flag.
ULONG DbgPrint(PCSTR Format, ...);
ULONG DbgPrintEx(ULONG ComponentId, ULONG Level, PCSTR Format, ...);

#define DPFLTR_IHVAUDIO_ID 0x5A
#define DPFLTR_ERROR_LEVEL 0
#define DPFLTR_WARNING_LEVEL 1
#define DPFLTR_TRACE_LEVEL 2
#define DPFLTR_INFO_LEVEL 3

#define KdPrint(args) DbgPrint args

[[noreturn]] void KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3, ULONG_PTR P4);
[[noreturn]] void NtAssertFailed(const char* expression, const char* file, int line);

// The layer is the platform's checked build: DBG is 1 unless the build says
// otherwise, and the checks that the platform makes only in checked builds
// (PAGED_CODE) are made.
#ifndef DBG
#define DBG 1
#endif

#define NOP_FUNCTION ((void)0)

#define NT_ASSERT(e) ((e) ? (void)0 : NtAssertFailed(#e, __FILE__, __LINE__))
#define ASSERT(e) NT_ASSERT(e)
