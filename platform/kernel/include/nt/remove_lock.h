// Remove locks: the count of operations in flight on a device that its
// removal waits for. The layer's remove lock is the checked build's: it also
// keeps the allocation tag and the high-water mark given at initialisation,
// and asserts a release without an acquire and a count above the mark.
//
// Semantics, as the platform documents them:
// - IoInitializeRemoveLock: the lock starts with no operation in flight.
// - IoAcquireRemoveLock (IRQL <= DISPATCH_LEVEL): counts one operation and
//   returns STATUS_SUCCESS, or STATUS_DELETE_PENDING without counting once
//   IoReleaseRemoveLockAndWait was called.
// - IoReleaseRemoveLock (IRQL <= DISPATCH_LEVEL): ends one operation.
// - IoReleaseRemoveLockAndWait (PASSIVE_LEVEL): called by the removal, which
//   acquired the lock once itself; refuses every later acquire, gives back
//   the removal's own acquire and waits until every other operation ended.
//   The lock is not used again afterwards.
#pragma once

#include "nt/status.h"
#include "nt/sync.h"

typedef struct _IO_REMOVE_LOCK_COMMON_BLOCK {
    BOOLEAN Removed;
    BOOLEAN Reserved[3];
    volatile LONG IoCount;  // 1 plus the operations in flight, until removed
    KEVENT RemoveEvent;     // set when the count reaches 0
} IO_REMOVE_LOCK_COMMON_BLOCK;

typedef struct _IO_REMOVE_LOCK_DBG_BLOCK {
    LONG Signature;
    ULONG HighWatermark;  // 0: no limit
    LONG AllocateTag;
} IO_REMOVE_LOCK_DBG_BLOCK;

typedef struct _IO_REMOVE_LOCK {
    IO_REMOVE_LOCK_COMMON_BLOCK Common;
    IO_REMOVE_LOCK_DBG_BLOCK Dbg;
} IO_REMOVE_LOCK, *PIO_REMOVE_LOCK;

_IRQL_requires_max_(PASSIVE_LEVEL)
VOID IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes, ULONG HighWatermark,
                              ULONG RemlockSize);
_IRQL_requires_max_(DISPATCH_LEVEL)
NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, PCSTR File, ULONG Line, ULONG RemlockSize);
_IRQL_requires_max_(DISPATCH_LEVEL)
VOID IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize);
_IRQL_requires_max_(PASSIVE_LEVEL)
VOID IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize);

#define IoInitializeRemoveLock(Lock, AllocateTag, MaxLockedMinutes, HighWatermark) \
    IoInitializeRemoveLockEx(Lock, AllocateTag, MaxLockedMinutes, HighWatermark, sizeof(IO_REMOVE_LOCK))
#define IoAcquireRemoveLock(RemoveLock, Tag) \
    IoAcquireRemoveLockEx(RemoveLock, Tag, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLock(RemoveLock, Tag) IoReleaseRemoveLockEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLockAndWait(RemoveLock, Tag) \
    IoReleaseRemoveLockAndWaitEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK))
