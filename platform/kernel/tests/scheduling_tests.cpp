// Under real time the threads that stand for raised IRQL share one processor
// of the host, and a thread at an interrupt's IRQL runs at the interrupt
// thread's priority, so that the interrupt routine never preempts the
// holder of its lock on that processor.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "fake_device.h"
#include "nthost/io.h"
#include "nthost/scheduling.h"

namespace {

using nthost::scheduling::Role;

struct Policy {
    int policy;
    int priority;
    bool operator==(const Policy& o) const { return policy == o.policy && priority == o.priority; }
};

Policy ownPolicy()
{
    Policy p{};
    sched_param s{};
    pthread_getschedparam(pthread_self(), &p.policy, &s);
    p.priority = s.sched_priority;
    return p;
}

int lastAllowedProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            last = cpu;
    return last;
}

class RealTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!nthost::scheduling::realTimeAllowed())
            GTEST_SKIP() << "this user may not use the real-time policy";
    }
    void TearDown() override { nthost::scheduling::useRealTime(false); }
};

TEST_F(RealTime, TheRolesShareTheLastProcessorOnlyUnderRealTime)
{
    const int last = lastAllowedProcessor();
    for (bool on : {true, false}) {
        nthost::scheduling::useRealTime(on);
        for (Role role : {Role::Device, Role::Interrupt, Role::Dpc}) {
            std::thread([&] {
                cpu_set_t before;
                sched_getaffinity(0, sizeof before, &before);
                EXPECT_EQ(nthost::scheduling::enter(role), on);
                cpu_set_t now;
                sched_getaffinity(0, sizeof now, &now);
                if (on) {
                    EXPECT_EQ(CPU_COUNT(&now), 1);
                    EXPECT_TRUE(CPU_ISSET(last, &now));
                } else {
                    EXPECT_TRUE(CPU_EQUAL(&now, &before));
                    EXPECT_EQ(ownPolicy().policy, SCHED_OTHER);
                }
            }).join();
        }
    }
}

struct Seen {
    Policy inside{};
};

BOOLEAN lookInside(PVOID context)
{
    static_cast<Seen*>(context)->inside = ownPolicy();
    return TRUE;
}

BOOLEAN isr(PKINTERRUPT, PVOID, ULONG) { return TRUE; }

// Whatever the thread was, it runs at the interrupt thread's priority or
// above while it holds the interrupt's lock, and as before afterwards.
TEST_F(RealTime, AThreadHoldingTheInterruptLockRunsAtTheInterruptPriority)
{
    FakeConfig config;
    nthost::BusDevice dev(fakeDeviceConfig(&config));
    PVOID context = nullptr;
    KSPIN_LOCK lock = 0;
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_MESSAGE_BASED;
    p.MessageBased.PhysicalDeviceObject = dev.pdo();
    p.MessageBased.ConnectionContext.Generic = &context;
    p.MessageBased.MessageServiceRoutine = isr;
    p.MessageBased.SpinLock = &lock;
    p.MessageBased.SynchronizeIrql = 9;
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    PKINTERRUPT in = static_cast<PIO_INTERRUPT_MESSAGE_INFO>(context)->MessageInfo[0].InterruptObject;
    nthost::scheduling::useRealTime(true);
    struct Case {
        const char* what;
        bool entersRole;
        Role role;
        Policy inside;
    } cases[] = {
        {"an ordinary thread", false, Role::Dpc, {SCHED_FIFO, 35}},
        {"a DPC thread", true, Role::Dpc, {SCHED_FIFO, 35}},
        {"an interrupt thread", true, Role::Interrupt, {SCHED_FIFO, 35}},
        {"a device thread", true, Role::Device, {SCHED_FIFO, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread([&] {
            if (c.entersRole)
                ASSERT_TRUE(nthost::scheduling::enter(c.role));
            const Policy before = ownPolicy();
            Seen seen;
            EXPECT_TRUE(KeSynchronizeExecution(in, lookInside, &seen));
            EXPECT_EQ(seen.inside, c.inside);
            EXPECT_EQ(ownPolicy(), before);
            // Nested levels: the outer one keeps the priority until it ends.
            KIRQL outer = KeAcquireInterruptSpinLock(in);
            nthost::scheduling::enterInterruptLevel();
            nthost::scheduling::leaveInterruptLevel();
            EXPECT_EQ(ownPolicy(), c.inside);
            KeReleaseInterruptSpinLock(in, outer);
            EXPECT_EQ(ownPolicy(), before);
        }).join();
    }
    nthost::scheduling::useRealTime(false);
    IO_DISCONNECT_INTERRUPT_PARAMETERS d{};
    d.Version = p.Version;
    d.ConnectionContext.Generic = context;
    IoDisconnectInterruptEx(&d);
}

}  // namespace
