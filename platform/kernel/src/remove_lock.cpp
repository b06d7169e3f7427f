// Remove locks (nt/remove_lock.h). The count starts at 1 so that it can
// reach 0 only once the removal gave that first count back.
#include "wdm.h"

namespace {

constexpr LONG kRemoveLockSignature = 0x4C4D4552;  // "REML"

}  // namespace

VOID IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG, ULONG HighWatermark, ULONG RemlockSize)
{
    NT_ASSERT(RemlockSize == sizeof(IO_REMOVE_LOCK));
    *Lock = {};
    Lock->Common.IoCount = 1;
    KeInitializeEvent(&Lock->Common.RemoveEvent, NotificationEvent, FALSE);
    Lock->Dbg.Signature = kRemoveLockSignature;
    Lock->Dbg.HighWatermark = HighWatermark;
    Lock->Dbg.AllocateTag = LONG(AllocateTag);
}

NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID, PCSTR, ULONG, ULONG RemlockSize)
{
    NT_ASSERT(RemlockSize == sizeof(IO_REMOVE_LOCK));
    NT_ASSERT(RemoveLock->Dbg.Signature == kRemoveLockSignature);  // initialised
    NT_ASSERT(KeGetCurrentIrql() <= DISPATCH_LEVEL);
    const LONG count = InterlockedIncrement(&RemoveLock->Common.IoCount);
    NT_ASSERT(count > 1 || __atomic_load_n(&RemoveLock->Common.Removed, __ATOMIC_SEQ_CST));
    if (__atomic_load_n(&RemoveLock->Common.Removed, __ATOMIC_SEQ_CST)) {
        if (InterlockedDecrement(&RemoveLock->Common.IoCount) == 0)
            KeSetEvent(&RemoveLock->Common.RemoveEvent, 0, FALSE);
        return STATUS_DELETE_PENDING;
    }
    // The mark counts operations in flight, not the lock's own first count.
    NT_ASSERT(RemoveLock->Dbg.HighWatermark == 0 || ULONG(count - 1) <= RemoveLock->Dbg.HighWatermark);
    return STATUS_SUCCESS;
}

VOID IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID, ULONG RemlockSize)
{
    NT_ASSERT(RemlockSize == sizeof(IO_REMOVE_LOCK));
    NT_ASSERT(KeGetCurrentIrql() <= DISPATCH_LEVEL);
    const LONG count = InterlockedDecrement(&RemoveLock->Common.IoCount);
    NT_ASSERT(count >= 0);  // a release without its acquire
    if (count == 0)
        KeSetEvent(&RemoveLock->Common.RemoveEvent, 0, FALSE);
}

VOID IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID, ULONG RemlockSize)
{
    NT_ASSERT(RemlockSize == sizeof(IO_REMOVE_LOCK));
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    NT_ASSERT(!RemoveLock->Common.Removed);  // only one removal
    __atomic_store_n(&RemoveLock->Common.Removed, TRUE, __ATOMIC_SEQ_CST);
    // The removal's own acquire, then the lock's first count.
    const LONG count = InterlockedDecrement(&RemoveLock->Common.IoCount);
    NT_ASSERT(count > 0);  // the removal did acquire the lock
    if (InterlockedDecrement(&RemoveLock->Common.IoCount) > 0)
        KeWaitForSingleObject(&RemoveLock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
