// Remove locks: operations counted in flight, the removal that refuses new
// ones and waits for the others, and the checked build's assertions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "wdm.h"

namespace {

IO_REMOVE_LOCK freshLock(ULONG highWatermark = 0)
{
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, PoolTag("TEST"), 0, highWatermark);
    return lock;
}

LONG inFlight(const IO_REMOVE_LOCK& lock) { return __atomic_load_n(&lock.Common.IoCount, __ATOMIC_SEQ_CST) - 1; }

TEST(RemoveLock, CountsOperationsAndRefusesThemOnceRemoved)
{
    IO_REMOVE_LOCK lock = freshLock();
    int a, b;
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &a), STATUS_SUCCESS);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &b), STATUS_SUCCESS);
    EXPECT_EQ(inFlight(lock), 2);
    IoReleaseRemoveLock(&lock, &b);
    IoReleaseRemoveLock(&lock, &a);
    EXPECT_EQ(inFlight(lock), 0);

    int removal;
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &removal), STATUS_SUCCESS);
    IoReleaseRemoveLockAndWait(&lock, &removal);  // nothing else in flight: returns at once
    EXPECT_TRUE(lock.Common.Removed);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &a), STATUS_DELETE_PENDING);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &a), STATUS_DELETE_PENDING);
    EXPECT_EQ(lock.Common.IoCount, 0);  // a refused acquire counts nothing
}

TEST(RemoveLock, AcquireWorksAtDispatchLevel)
{
    IO_REMOVE_LOCK lock = freshLock();
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
    IoReleaseRemoveLock(&lock, nullptr);
    KeLowerIrql(old);
}

// The removal waits for the operation in flight and refuses new ones while
// it waits; it returns only after that operation ended.
TEST(RemoveLock, RemovalWaitsForTheOperationInFlight)
{
    IO_REMOVE_LOCK lock = freshLock();
    int operation;
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &operation), STATUS_SUCCESS);

    std::atomic<bool> operationEnded{false};
    std::atomic<bool> removalSawTheEnd{false};
    std::atomic<bool> removalReturned{false};
    std::thread removal([&] {
        int self;
        ASSERT_EQ(IoAcquireRemoveLock(&lock, &self), STATUS_SUCCESS);
        IoReleaseRemoveLockAndWait(&lock, &self);
        removalSawTheEnd = operationEnded.load();
        removalReturned = true;
    });
    // The removal has given back its counts and waits for the operation.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!(__atomic_load_n(&lock.Common.Removed, __ATOMIC_SEQ_CST) && inFlight(lock) == 0)) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::yield();
    }
    int late;
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &late), STATUS_DELETE_PENDING);
    EXPECT_FALSE(removalReturned);
    operationEnded = true;
    IoReleaseRemoveLock(&lock, &operation);
    removal.join();
    EXPECT_TRUE(removalSawTheEnd);
}

TEST(RemoveLockDeathTest, MisuseStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            IO_REMOVE_LOCK lock = freshLock();
            IoReleaseRemoveLock(&lock, nullptr);
            IoReleaseRemoveLock(&lock, nullptr);  // more releases than acquires
        },
        "count >= 0");
    EXPECT_DEATH(
        {
            IO_REMOVE_LOCK lock = freshLock(1);
            IoAcquireRemoveLock(&lock, nullptr);
            IoAcquireRemoveLock(&lock, nullptr);  // above the high-water mark
        },
        "HighWatermark");
    EXPECT_DEATH(
        {
            IO_REMOVE_LOCK lock = freshLock();
            IoReleaseRemoveLockAndWait(&lock, nullptr);  // the removal did not acquire
        },
        "count > 0");
}

}  // namespace
