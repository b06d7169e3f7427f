/*
 * Checks how DPCs and interrupt routines run on the simulated machine: their IRQL, processor,
 * arguments and the lock held around them. The callbacks record what they see in a probe object
 * passed as their context. A test triggers the work, waits with KeFlushQueuedDpcs or
 * nthost::quiesce, and only then compares the record. Probes and connection contexts live on the
 * test's stack, so an interrupt is disconnected before they go out of scope. Settings that outlast
 * a test, such as held DPCs and the processor count, are set again before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "fake_device.h"
#include "nthost/io.h"
#include "nthost/sync.h"

namespace {

struct DpcProbe {
    std::atomic<int> runs{0};
    // Starts at -1, which no run stores, so a routine that never ran cannot pass the checks.
    std::atomic<int> irql{-1};
    std::atomic<int> processor{-1};
    // Not atomic, so read it only after the DPC queue was flushed.
    PVOID arg1 = nullptr;
};

VOID probeRoutine(PKDPC, PVOID context, PVOID a1, PVOID)
{
    auto* p = static_cast<DpcProbe*>(context);
    p->irql = KeGetCurrentIrql();
    p->processor = int(KeGetCurrentProcessorNumberEx(nullptr));
    p->arg1 = a1;
    // Counted last, so that whoever sees the new count also sees the fields stored before it.
    ++p->runs;
}

TEST(Dpc, InsertIsTrueOnlyWhenNewlyQueued)
{
    DpcProbe probe;
    KDPC dpc;
    KeInitializeDpc(&dpc, probeRoutine, &probe);
    KeSetTargetProcessorDpc(&dpc, CHAR(KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS) - 1));
    // Holding the DPCs keeps the first insert queued. Otherwise the routine could run between the
    // two inserts and the second would rightly return TRUE.
    nthost::io::holdDpcs(true);
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, &probe, nullptr));
    // Other arguments on purpose: the check of arg1 below shows that a refused insert does not
    // replace the queued ones.
    EXPECT_FALSE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    EXPECT_EQ(probe.runs, 0);
    nthost::io::holdDpcs(false);
    KeFlushQueuedDpcs();
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(probe.irql, DISPATCH_LEVEL);
    EXPECT_EQ(probe.processor, int(KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS) - 1));
    EXPECT_EQ(probe.arg1, &probe);  // the first insert's arguments
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));  // queueable again after it ran
    KeFlushQueuedDpcs();
    EXPECT_EQ(probe.runs, 2);
}

TEST(Dpc, ProcessorCountIsConfigurable)
{
    nthost::io::setProcessorCount(1);
    EXPECT_EQ(KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS), 1u);
    DpcProbe probe;
    KDPC dpc;
    KeInitializeDpc(&dpc, probeRoutine, &probe);
    // Processor numbers start at 0, so with a count of one this is the sole valid target.
    KeSetTargetProcessorDpc(&dpc, 0);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();
    EXPECT_EQ(probe.processor, 0);
    // The count is not tied to this test's objects, so it is set to 4 for the tests that follow.
    nthost::io::setProcessorCount(4);
}

struct IsrState {
    std::atomic<int> calls{0};
    std::atomic<int> irql{-1};
    // Message numbers start at 0, so the start value has to be something else to show that the
    // routine stored one.
    std::atomic<ULONG> message{~0u};
    std::atomic<bool> lockHeld{false};
    KSPIN_LOCK lock = 0;
};

BOOLEAN messageIsr(PKINTERRUPT, PVOID context, ULONG message)
{
    auto* s = static_cast<IsrState*>(context);
    s->irql = KeGetCurrentIrql();
    s->message = message;
    // KeTestSpinLock returns TRUE for a free lock, hence the negation. It tells that the lock is
    // held, not by whom; in the test that checks this, nothing but the interrupt's delivery takes
    // it.
    s->lockHeld = !KeTestSpinLock(&s->lock);
    ++s->calls;
    return TRUE;
}

// Stands in when the device has no messages. It leaves message and lockHeld at their start values,
// which tells it apart from messageIsr.
BOOLEAN lineIsr(PKINTERRUPT, PVOID context)
{
    auto* s = static_cast<IsrState*>(context);
    s->irql = KeGetCurrentIrql();
    ++s->calls;
    return TRUE;
}

// The result holds pointers to s, its lock and the caller's context variable, so all three must
// outlive the connection. Connecting stores the connection through context.
IO_CONNECT_INTERRUPT_PARAMETERS messageParams(nthost::BusDevice& dev, IsrState& s, PVOID* context)
{
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_MESSAGE_BASED;
    p.MessageBased.PhysicalDeviceObject = dev.pdo();
    p.MessageBased.ConnectionContext.Generic = context;
    p.MessageBased.MessageServiceRoutine = messageIsr;
    p.MessageBased.ServiceContext = &s;
    p.MessageBased.SpinLock = &s.lock;
    // The level the tests expect to see inside the routines; change it together with their checks
    // for 9.
    p.MessageBased.SynchronizeIrql = 9;
    p.MessageBased.FallBackServiceRoutine = lineIsr;
    return p;
}

// Pass the Version that IoConnectInterruptEx left in its parameters, not the one asked for: a
// fallback to the line changes it, and the context is of the matching kind.
void disconnect(ULONG version, PVOID context)
{
    IO_DISCONNECT_INTERRUPT_PARAMETERS d{};
    d.Version = version;
    d.ConnectionContext.Generic = context;
    IoDisconnectInterruptEx(&d);
}

TEST(Interrupt, MessageRoutineRunsAtDeviceLevelHoldingItsLock)
{
    FakeConfig config;
    nthost::BusDevice dev(fakeDeviceConfig(&config));
    IsrState s;
    PVOID context = nullptr;
    auto p = messageParams(dev, s, &context);
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    EXPECT_EQ(p.Version, ULONG(CONNECT_MESSAGE_BASED));
    ASSERT_NE(context, nullptr);
    // The context of a message connection is the message table, and the default fake device has
    // one message.
    EXPECT_EQ(static_cast<PIO_INTERRUPT_MESSAGE_INFO>(context)->MessageCount, 1u);
    dev.signalMessage(0);
    // The routine does not run inside signalMessage as far as a test may assume, so wait before
    // reading the record.
    nthost::quiesce();
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.irql, 9);
    EXPECT_EQ(s.message, 0u);
    EXPECT_TRUE(s.lockHeld);
    disconnect(p.Version, context);
    dev.signalMessage(0);  // lost: nothing connected
    nthost::quiesce();
    // Still 1: the signal sent after the disconnect was neither delivered nor kept.
    EXPECT_EQ(s.calls, 1);
}

TEST(Interrupt, FallsBackToTheLineWithoutMessages)
{
    FakeConfig config;
    // The 0 gives the device no messages, which forces the fallback.
    nthost::BusDevice dev(fakeDeviceConfig(&config, 0));
    IsrState s;
    PVOID context = nullptr;
    auto p = messageParams(dev, s, &context);
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    // The connect call rewrote Version, and this is how the caller learns which kind of context it
    // got.
    EXPECT_EQ(p.Version, ULONG(CONNECT_LINE_BASED));
    dev.signalLine();
    nthost::quiesce();
    EXPECT_EQ(s.calls, 1);
    // The level given for messages holds for the line as well.
    EXPECT_EQ(s.irql, 9);
    disconnect(p.Version, context);
}

TEST(Interrupt, SecondConnectionIsRefused)
{
    FakeConfig config;
    nthost::BusDevice dev(fakeDeviceConfig(&config));
    IsrState s;
    // Two separate contexts, so that the refused attempt cannot disturb the one needed for the
    // disconnect.
    PVOID c1 = nullptr, c2 = nullptr;
    auto p1 = messageParams(dev, s, &c1);
    auto p2 = messageParams(dev, s, &c2);
    ASSERT_EQ(IoConnectInterruptEx(&p1), STATUS_SUCCESS);
    // The device already has its connection. The refused one needs no disconnect.
    EXPECT_EQ(IoConnectInterruptEx(&p2), STATUS_INVALID_DEVICE_STATE);
    disconnect(p1.Version, c1);
}

TEST(Interrupt, RoutineWaitsWhileTheInterruptLockIsHeld)
{
    FakeConfig config;
    nthost::BusDevice dev(fakeDeviceConfig(&config));
    IsrState s;
    PVOID context = nullptr;
    auto p = messageParams(dev, s, &context);
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    // The lock functions take the interrupt object, which is found in the message table's entry
    // for message 0.
    PKINTERRUPT in = static_cast<PIO_INTERRUPT_MESSAGE_INFO>(context)->MessageInfo[0].InterruptObject;
    // Raises this thread to level 9 and takes s.lock, the same lock the routine must run under.
    KIRQL old = KeAcquireInterruptSpinLock(in);
    EXPECT_EQ(KeGetCurrentIrql(), 9);
    dev.signalMessage(0);
    // The interrupt thread took the signal and now spins on the lock: the
    // routine cannot have run.
    ASSERT_TRUE(nthost::sync::waitUntilSpinning(1));
    EXPECT_EQ(s.calls, 0);
    // Release before quiesce: it waits for the routine, which is waiting for this lock.
    KeReleaseInterruptSpinLock(in, old);
    nthost::quiesce();
    EXPECT_EQ(s.calls, 1);
    disconnect(p.Version, context);
}

struct SyncProbe {
    IsrState* isr;
    // Plain fields are enough here, as the section has finished when KeSynchronizeExecution
    // returns.
    int irql = -1;
    bool lockHeld = false;
};

BOOLEAN probeSynchronized(PVOID context)
{
    auto* p = static_cast<SyncProbe*>(context);
    p->irql = KeGetCurrentIrql();
    p->lockHeld = !KeTestSpinLock(&p->isr->lock);
    // Becomes the result of KeSynchronizeExecution, which the test checks.
    return TRUE;
}

// A synchronised section is the interrupt routine's peer: the connection's
// own spin lock at its synchronisation level, and back to the caller's level.
TEST(Interrupt, SynchronizeExecutionRunsUnderTheInterruptLock)
{
    FakeConfig config;
    nthost::BusDevice dev(fakeDeviceConfig(&config));
    IsrState s;
    PVOID context = nullptr;
    auto p = messageParams(dev, s, &context);
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    PKINTERRUPT in = static_cast<PIO_INTERRUPT_MESSAGE_INFO>(context)->MessageInfo[0].InterruptObject;
    // Two starting levels, so that a call which lowered to a fixed level instead of the caller's
    // own would be caught.
    for (KIRQL caller : {KIRQL(PASSIVE_LEVEL), KIRQL(DISPATCH_LEVEL)}) {
        KIRQL old;
        KeRaiseIrql(caller, &old);
        SyncProbe probe{&s};
        EXPECT_TRUE(KeSynchronizeExecution(in, probeSynchronized, &probe));
        EXPECT_EQ(probe.irql, 9);
        EXPECT_TRUE(probe.lockHeld);
        EXPECT_EQ(KeGetCurrentIrql(), caller);
        // The lock must be free again, or the next round would wait for it without end.
        EXPECT_TRUE(KeTestSpinLock(&s.lock));
        KeLowerIrql(old);
    }
    disconnect(p.Version, context);
}

// Pageable code at DISPATCH_LEVEL (a DPC, a spin lock held) stops the system.
TEST(IrqlDeathTest, PagedCodeAtDispatchLevelStops)
{
    // This style runs the test program anew for the child instead of only forking, which matters
    // when other threads already exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PAGED_CODE();  // passive: fine
    // The statement runs in the child, so this process keeps its own level. The pattern is matched
    // against the child's error output and follows the text of the failed assertion, so rewording
    // the condition in PAGED_CODE breaks the test.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            PAGED_CODE();
        },
        "KeGetCurrentIrql\\(\\) < DISPATCH_LEVEL");
}

// The routine queues a DPC; quiesce waits for both.
struct Chain {
    KDPC dpc;
    std::atomic<int> dpcRuns{0};
};

VOID chainDpc(PKDPC, PVOID context, PVOID, PVOID) { ++static_cast<Chain*>(context)->dpcRuns; }

BOOLEAN chainIsr(PKINTERRUPT, PVOID context, ULONG)
{
    auto* c = static_cast<Chain*>(context);
    // The result may be ignored: the test waits for each DPC before the next signal, so the object
    // is never still queued here.
    KeInsertQueueDpc(&c->dpc, nullptr, nullptr);
    return TRUE;
}

TEST(Interrupt, QuiesceWaitsForTheRoutineAndItsDpc)
{
    FakeConfig config;
    nthost::BusDevice dev(fakeDeviceConfig(&config));
    Chain chain;
    KeInitializeDpc(&chain.dpc, chainDpc, &chain);
    PVOID context = nullptr;
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_MESSAGE_BASED;
    p.MessageBased.PhysicalDeviceObject = dev.pdo();
    p.MessageBased.ConnectionContext.Generic = &context;
    p.MessageBased.MessageServiceRoutine = chainIsr;
    p.MessageBased.ServiceContext = &chain;
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    // Repeated because the gap is narrow: if quiesce returned after the routine ended but before
    // its DPC ran, some round would find a count one too low.
    for (int i = 0; i < 50; ++i) {
        dev.signalMessage(0);
        nthost::quiesce();
        ASSERT_EQ(chain.dpcRuns, i + 1);
    }
    // One delivery for each of the 50 signals, none merged or repeated.
    EXPECT_EQ(dev.interruptsDelivered(), 50u);
    disconnect(p.Version, context);
}

}  // namespace
