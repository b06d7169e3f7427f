// The current IRQL is a property of the thread: request threads start at
// PASSIVE_LEVEL, DPC and interrupt threads set theirs when they start.
#include "internal.h"

namespace {
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql(VOID) { return currentIrql; }

VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql)
{
    NT_ASSERT(NewIrql >= currentIrql);  // IRQL_NOT_GREATER_OR_EQUAL
    *OldIrql = currentIrql;
    currentIrql = NewIrql;
}

KIRQL KeRaiseIrqlToDpcLevel(VOID)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

VOID KeLowerIrql(KIRQL NewIrql)
{
    NT_ASSERT(NewIrql <= currentIrql);  // IRQL_NOT_LESS_OR_EQUAL
    currentIrql = NewIrql;
}

namespace ntk {
void setThreadIrql(KIRQL irql) { currentIrql = irql; }
}  // namespace ntk
