// Under real time the threads that stand for raised IRQL share one processor
// of the host, and a thread at an interrupt's IRQL runs at the interrupt
// thread's priority, so that the interrupt routine never preempts the
// holder of its lock on that processor.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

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

// The process's processors, the last first.
std::vector<int> processorsFromLast()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> out;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &set))
            out.push_back(cpu);
    return out;
}

// The processor the calling thread may run on, or -1 when it has several.
int onlyProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    if (CPU_COUNT(&set) != 1)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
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

// Each device's clock and interrupt thread share a processor of their own,
// from the last down, in the order the devices come; the DPC threads run on
// the first device's. Without real time nothing moves.
TEST_F(RealTime, EachDevicesThreadsShareAProcessorAndTheDpcsTheFirstOnes)
{
    const std::vector<int> cpus = processorsFromLast();
    const int first = cpus[0], second = cpus[1 % cpus.size()];
    int deviceA = 0, deviceB = 0;
    struct Case {
        Role role;
        const void* device;
        int processor;
    } cases[] = {
        {Role::Interrupt, &deviceA, first}, {Role::Device, &deviceB, second}, {Role::Device, &deviceA, first},
        {Role::Dpc, nullptr, first},         {Role::Dpc, &deviceB, first},     {Role::Interrupt, &deviceB, second},
    };
    nthost::scheduling::useRealTime(true);
    for (const Case& c : cases)
        std::thread([&] {
            EXPECT_TRUE(nthost::scheduling::enter(c.role, c.device));
            EXPECT_EQ(onlyProcessor(), c.processor);
        }).join();
    nthost::scheduling::useRealTime(false);
    std::thread([&] {
        EXPECT_FALSE(nthost::scheduling::enter(Role::Device, &deviceA));
        EXPECT_EQ(onlyProcessor(), cpus.size() == 1 ? first : -1);
        EXPECT_EQ(ownPolicy().policy, SCHED_OTHER);
    }).join();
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
