// Interrupt request levels. The layer keeps the current IRQL per thread:
// request threads run at PASSIVE_LEVEL, DPC threads at DISPATCH_LEVEL and
// interrupt threads at the interrupt's synchronisation level.
#pragma once

#include "nt/base.h"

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

#define PAGED_CODE() NT_ASSERT(KeGetCurrentIrql() <= APC_LEVEL)
