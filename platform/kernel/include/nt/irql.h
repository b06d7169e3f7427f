// Interrupt request levels. The layer keeps the current IRQL per thread:
// request threads run at PASSIVE_LEVEL, DPC threads at DISPATCH_LEVEL and
// interrupt threads at the interrupt's synchronisation level.
#pragma once

#include "nt/base.h"
#include "nt/debug.h"

typedef UCHAR KIRQL;
typedef KIRQL* PKIRQL;

#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define CMCI_LEVEL 5
#define PROFILE_LEVEL 15
#define CLOCK_LEVEL 13
#define HIGH_LEVEL 15

KIRQL KeGetCurrentIrql(VOID);
VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
KIRQL KeRaiseIrqlToDpcLevel(VOID);
VOID KeLowerIrql(KIRQL NewIrql);

// Paging. The layer keeps all code resident (there is no pageable section
// to place a routine in, so `#pragma code_seg("PAGE")` has no equivalent
// here); a pageable routine states what it is with PAGED_CODE() as its first
// statement, which checks in checked builds that it runs below
// DISPATCH_LEVEL, where a page fault could be served. PAGED_CODE_LOCKED()
// marks pageable code that runs while its section is locked in memory.
#if DBG
#define PAGED_CODE() NT_ASSERT(KeGetCurrentIrql() < DISPATCH_LEVEL)
#else
#define PAGED_CODE() NOP_FUNCTION
#endif
#define PAGED_CODE_LOCKED() NOP_FUNCTION
