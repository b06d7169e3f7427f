// Spin locks, events and guarded mutexes. Events and mutexes keep their
// state in a futex word inside the object, like the platform's inline
// dispatcher headers, so they need no teardown.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

#include "internal.h"
#include "object_internal.h"
#include "nthost/clock.h"
#include "nthost/sync.h"

namespace ntk {

bool futexWait(volatile LONG* word, LONG expected, int64_t timeoutNs)
{
    struct timespec ts, *tsp = nullptr;
    if (timeoutNs >= 0) {
        ts.tv_sec = timeoutNs / 1000000000;
        ts.tv_nsec = timeoutNs % 1000000000;
        tsp = &ts;
    }
    long r = syscall(SYS_futex, (int*)word, FUTEX_WAIT_PRIVATE, expected, tsp, nullptr, 0);
    return !(r == -1 && errno == ETIMEDOUT);
}

void futexWake(volatile LONG* word, int count)
{
    syscall(SYS_futex, (int*)word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// The thread's id, asked of the system once per thread: every guarded
// mutex and spin lock records its owner, and a system call per acquire and
// release is a cost the requests pay. (A forked child's copy of the thread
// keeps the parent's id; the hosts fork only to exec.)
PVOID threadKey()
{
    static thread_local const PVOID key = (PVOID)(uintptr_t)gettid();
    return key;
}

}  // namespace ntk

// ---- spin locks ---------------------------------------------------------------

VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { *SpinLock = 0; }

namespace {
std::atomic<unsigned> spinning{0};
constexpr unsigned kSpinsBeforeBackoff = 1u << 14;  // some hundreds of microseconds
}

unsigned nthost::sync::spinningThreads() { return spinning.load(); }

bool nthost::sync::waitUntilSpinning(unsigned count)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (spinning.load() < count) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock)
{
    NT_ASSERT(KeGetCurrentIrql() >= DISPATCH_LEVEL);
    ULONG_PTR self = (ULONG_PTR)ntk::threadKey();
    // The owner is kept in the lock word so that a recursive acquire, which
    // would deadlock the processor, is caught instead.
    NT_ASSERT(__atomic_load_n(SpinLock, __ATOMIC_RELAXED) != self);
    bool counted = false;  // among the spinning threads
    for (;;) {
        ULONG_PTR expected = 0;
        if (__atomic_compare_exchange_n(SpinLock, &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            if (counted)
                spinning.fetch_sub(1);
            return;
        }
        if (!counted) {
            spinning.fetch_add(1);
            counted = true;
        }
        // A holder is a thread of the host that the system may have put
        // aside on this very processor (for a real-time DPC thread, say):
        // after a long spin the spinner steps aside a moment so that it
        // can run, where the platform's holder could not be preempted.
        for (unsigned spins = 1; __atomic_load_n(SpinLock, __ATOMIC_RELAXED) != 0; ++spins) {
            __builtin_ia32_pause();
            if (spins % kSpinsBeforeBackoff == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(1));
        }
    }
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock)
{
    NT_ASSERT(KeGetCurrentIrql() >= DISPATCH_LEVEL);
    NT_ASSERT(__atomic_load_n(SpinLock, __ATOMIC_RELAXED) == (ULONG_PTR)ntk::threadKey());
    __atomic_store_n(SpinLock, 0, __ATOMIC_RELEASE);
}

VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql)
{
    KeRaiseIrql(DISPATCH_LEVEL, OldIrql);
    KeAcquireSpinLockAtDpcLevel(SpinLock);
}

VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql)
{
    KeReleaseSpinLockFromDpcLevel(SpinLock);
    KeLowerIrql(NewIrql);
}

BOOLEAN KeTestSpinLock(PKSPIN_LOCK SpinLock) { return __atomic_load_n(SpinLock, __ATOMIC_RELAXED) == 0; }

// ---- events -------------------------------------------------------------------------

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
{
    Event->Type = Type;
    __atomic_store_n(&Event->Waiters, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&Event->Signaled, State ? 1 : 0, __ATOMIC_SEQ_CST);
}

LONG KeSetEvent(PRKEVENT Event, LONG, BOOLEAN)
{
    NT_ASSERT(KeGetCurrentIrql() <= DISPATCH_LEVEL);
    LONG previous = __atomic_exchange_n(&Event->Signaled, 1, __ATOMIC_SEQ_CST);
    // A waiter counts itself before it blocks and blocks only while the
    // event is clear (both sequentially consistent), so a set that finds
    // no waiter counted needs no wake: a waiter that comes later sees the
    // signal before or in its futex wait.
    if (__atomic_load_n(&Event->Waiters, __ATOMIC_SEQ_CST) != 0)
        ntk::futexWake(&Event->Signaled, Event->Type == SynchronizationEvent ? 1 : INT_MAX);
    ntk::eventSet(Event);  // a program's event (an eventfd in the machine) hears of it too
    return previous;
}

LONG KeResetEvent(PRKEVENT Event) { return __atomic_exchange_n(&Event->Signaled, 0, __ATOMIC_SEQ_CST); }
VOID KeClearEvent(PRKEVENT Event) { __atomic_store_n(&Event->Signaled, 0, __ATOMIC_SEQ_CST); }
LONG KeReadStateEvent(PRKEVENT Event) { return __atomic_load_n(&Event->Signaled, __ATOMIC_SEQ_CST); }

namespace {

// Takes the signal: a synchronization event resets as it satisfies a wait.
bool consume(PRKEVENT e)
{
    if (e->Type == SynchronizationEvent) {
        LONG one = 1;
        return __atomic_compare_exchange_n(&e->Signaled, &one, 0, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    }
    return __atomic_load_n(&e->Signaled, __ATOMIC_SEQ_CST) != 0;
}

}  // namespace

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout)
{
    PRKEVENT e = static_cast<PRKEVENT>(Object);
    int64_t limit = ntk::intervalNs(Timeout);
    NT_ASSERT(KeGetCurrentIrql() <= APC_LEVEL || limit == 0);
    if (consume(e))
        return STATUS_SUCCESS;
    if (limit == 0)
        return STATUS_TIMEOUT;
    if (limit > 0 && nthost::clock::isVirtual()) {
        nthost::clock::advance(limit);
        return STATUS_TIMEOUT;
    }
    int64_t deadline = limit < 0 ? 0 : nthost::clock::nowNs() + limit;
    for (;;) {
        int64_t remaining = -1;
        if (limit >= 0) {
            remaining = deadline - nthost::clock::nowNs();
            if (remaining <= 0)
                return consume(e) ? STATUS_SUCCESS : STATUS_TIMEOUT;
        }
        __atomic_add_fetch(&e->Waiters, 1, __ATOMIC_SEQ_CST);
        ntk::futexWait(&e->Signaled, 0, remaining);
        __atomic_sub_fetch(&e->Waiters, 1, __ATOMIC_SEQ_CST);
        if (consume(e))
            return STATUS_SUCCESS;
    }
}

// ---- guarded mutexes ------------------------------------------------------------------
// State: 0 free, 1 held, 2 held with waiters (the classic three-state futex
// mutex).

namespace {
// Polls of a held mutex before the acquirer sleeps (a few microseconds);
// none once others already sleep on it (state 2): they are served first.
constexpr int kMutexSpins = 200;
}  // namespace

VOID KeInitializeGuardedMutex(PKGUARDED_MUTEX Mutex)
{
    Mutex->State = 0;
    Mutex->Contention = 0;
    Mutex->Owner = nullptr;
}

VOID KeAcquireGuardedMutex(PKGUARDED_MUTEX Mutex)
{
    NT_ASSERT(KeGetCurrentIrql() <= APC_LEVEL);
    PVOID self = ntk::threadKey();
    // The owner is read without the mutex (only to catch recursion), so it is
    // kept with relaxed atomic accesses.
    NT_ASSERT(__atomic_load_n(&Mutex->Owner, __ATOMIC_RELAXED) != self);  // guarded mutexes are not recursive
    LONG c = 0;
    if (!__atomic_compare_exchange_n(&Mutex->State, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        __atomic_add_fetch(&Mutex->Contention, 1, __ATOMIC_RELAXED);
        // Held for a short while as a rule: a bounded spin takes it when
        // the holder lets go soon, without sleeping and being woken (a
        // wake-up on another processor costs far more than the spin).
        for (int spin = 0; spin < kMutexSpins && c != 2; ++spin) {
            __builtin_ia32_pause();
            c = __atomic_load_n(&Mutex->State, __ATOMIC_RELAXED);
            if (c == 0 &&
                __atomic_compare_exchange_n(&Mutex->State, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
                __atomic_store_n(&Mutex->Owner, self, __ATOMIC_RELAXED);
                return;
            }
        }
        if (c != 2)
            c = __atomic_exchange_n(&Mutex->State, 2, __ATOMIC_ACQUIRE);
        while (c != 0) {
            ntk::futexWait(&Mutex->State, 2, -1);
            c = __atomic_exchange_n(&Mutex->State, 2, __ATOMIC_ACQUIRE);
        }
    }
    __atomic_store_n(&Mutex->Owner, self, __ATOMIC_RELAXED);
}

BOOLEAN KeTryToAcquireGuardedMutex(PKGUARDED_MUTEX Mutex)
{
    NT_ASSERT(KeGetCurrentIrql() <= APC_LEVEL);
    LONG c = 0;
    if (!__atomic_compare_exchange_n(&Mutex->State, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return FALSE;
    __atomic_store_n(&Mutex->Owner, ntk::threadKey(), __ATOMIC_RELAXED);
    return TRUE;
}

VOID KeReleaseGuardedMutex(PKGUARDED_MUTEX Mutex)
{
    NT_ASSERT(KeGetCurrentIrql() <= APC_LEVEL);
    NT_ASSERT(__atomic_load_n(&Mutex->Owner, __ATOMIC_RELAXED) == ntk::threadKey());
    __atomic_store_n(&Mutex->Owner, nullptr, __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&Mutex->State, 0, __ATOMIC_RELEASE) == 2)
        ntk::futexWake(&Mutex->State, 1);
}
