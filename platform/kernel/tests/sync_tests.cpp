/*
 * Exercises the kernel's synchronization calls on real host threads: guarded mutexes, spin locks,
 * events and interlocked operations. Contention tests start threads, join them and only then check
 * the shared results, so a lost wake-up shows as a hang in a join or wait. Two of the timing tests
 * install a virtual clock scope, under which stalls, delays and timed-out waits move the clock by
 * exact amounts instead of taking real time. Misuse is checked in a death test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "nthost/clock.h"
#include "wdm.h"

namespace {

TEST(GuardedMutex, TryAcquireFailsWhileAnotherThreadHoldsIt)
{
    KGUARDED_MUTEX m;
    KeInitializeGuardedMutex(&m);
    KeAcquireGuardedMutex(&m);
    BOOLEAN fromOther = TRUE;
    std::thread([&] { fromOther = KeTryToAcquireGuardedMutex(&m); }).join();
    EXPECT_FALSE(fromOther);
    KeReleaseGuardedMutex(&m);
    std::thread([&] {
        fromOther = KeTryToAcquireGuardedMutex(&m);
        // Only a successful attempt owns the mutex, and the thread that acquired it must be the
        // one to release it, so the release happens here and not after the join.
        if (fromOther)
            KeReleaseGuardedMutex(&m);
    }).join();
    EXPECT_TRUE(fromOther);
}

TEST(GuardedMutex, SerialisesThreads)
{
    KGUARDED_MUTEX m;
    KeInitializeGuardedMutex(&m);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                KeAcquireGuardedMutex(&m);
                // Read and write are separate steps on a plain long, so two threads inside the
                // lock together could lose an increment and the total would fall short of 160000.
                long v = counter;
                counter = v + 1;
                KeReleaseGuardedMutex(&m);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(GuardedMutexDeathTest, AcquireAtDispatchLevelIsRefused)
{
    // The statement runs in a child process, so the raised IRQL and the dead process's state do
    // not reach later tests.
    EXPECT_DEATH(
        {
            KGUARDED_MUTEX m;
            KeInitializeGuardedMutex(&m);
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KeAcquireGuardedMutex(&m);
        },
        "kernel assertion failed");
}

TEST(SpinLock, RaisesToDispatchAndRestores)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_FALSE(KeTestSpinLock(&lock));
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_TRUE(KeTestSpinLock(&lock));
}

TEST(Event, NotificationReleasesEveryWaiterAndStaysSet)
{
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, nullptr) == STATUS_SUCCESS)
                ++woken;
        });
    // The set may come before some waiters have begun to wait. They still pass, because a
    // notification event stays signalled until it is reset.
    KeSetEvent(&e, 0, FALSE);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(KeReadStateEvent(&e), 1);
}

// Two threads hand a turn back and forth through two synchronization
// events, so every set races a wait that is just about to block: a set that
// skipped the wake of a waiter it did not see counted would hang here.
TEST(Event, PingPongLosesNoWakeUp)
{
    KEVENT ping, pong;
    KeInitializeEvent(&ping, SynchronizationEvent, FALSE);
    KeInitializeEvent(&pong, SynchronizationEvent, FALSE);
    constexpr int kRounds = 20000;
    // A plain int is enough: only the other thread writes it, and it is read after the join.
    int answered = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            KeWaitForSingleObject(&ping, Executive, KernelMode, FALSE, nullptr);
            ++answered;
            KeSetEvent(&pong, 0, FALSE);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        KeSetEvent(&ping, 0, FALSE);
        KeWaitForSingleObject(&pong, Executive, KernelMode, FALSE, nullptr);
    }
    other.join();
    EXPECT_EQ(answered, kRounds);
    EXPECT_EQ(KeReadStateEvent(&ping), 0);
    EXPECT_EQ(KeReadStateEvent(&pong), 0);
}

TEST(Event, SynchronizationEventSatisfiesOneWait)
{
    KEVENT e;
    KeInitializeEvent(&e, SynchronizationEvent, TRUE);
    // A zero timeout polls without blocking. The first wait consumes the initial signal, so the
    // second finds the event reset and times out.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
}

TEST(Event, RealTimeoutExpires)
{
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    LARGE_INTEGER t;
    // A negative value is an interval relative to now in units of 100 ns, here 50000 of them.
    t.QuadPart = -10 * 1000 * 5;  // 5 ms
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t), STATUS_TIMEOUT);
}

TEST(VirtualClock, LongPollingLoopRunsInstantlyAndMeasures)
{
    nthost::clock::VirtualScope virtualClock(1000);
    LARGE_INTEGER freq;
    LARGE_INTEGER start = KeQueryPerformanceCounter(&freq);
    EXPECT_EQ(freq.QuadPart, 10000000);
    for (int i = 0; i < 3000; ++i)
        KeStallExecutionProcessor(10);
    LARGE_INTEGER delay;
    delay.QuadPart = -10 * 1000 * 20;  // 20 ms
    KeDelayExecutionThread(KernelMode, FALSE, &delay);
    LARGE_INTEGER end = KeQueryPerformanceCounter(nullptr);
    // 3000 × 10 µs + 20 ms = 50 ms = 500000 ticks of 100 ns.
    EXPECT_EQ(end.QuadPart - start.QuadPart, 500000);
}

TEST(VirtualClock, TimedOutWaitAdvancesTheClock)
{
    nthost::clock::VirtualScope virtualClock;
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    LARGE_INTEGER t;
    // 600,000,000 units of 100 ns, which the check below expects as 60,000,000,000 ns.
    t.QuadPart = -10 * 1000 * 1000 * 60LL;  // a minute
    int64_t before = nthost::clock::nowNs();
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t), STATUS_TIMEOUT);
    EXPECT_EQ(nthost::clock::nowNs() - before, 60LL * 1000 * 1000 * 1000);
}

TEST(Interlocked, CompareExchangeReturnsTheOldValue)
{
    volatile LONG v = 5;
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);
    EXPECT_EQ(v, 5);
    // Success also returns 5, so a caller learns whether the exchange happened by comparing the
    // result with the comparand: 5 against 4 failed above, 5 against 5 succeeds.
    EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
    EXPECT_EQ(v, 9);
    // Increment returns the new value but exchange returns the old one, so both lines expect 10.
    EXPECT_EQ(InterlockedIncrement(&v), 10);
    EXPECT_EQ(InterlockedExchange(&v, 1), 10);
}

}  // namespace
