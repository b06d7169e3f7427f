// Real-time priorities of the threads that stand for raised IRQL. The
// priorities stay below 50, where the system's own threaded interrupt
// handlers run, and keep the platform's order: device, interrupt, DPC.
//
// Under real time the device clocks, interrupt threads and DPC threads also
// share one processor of the host (the last one the process may use). Every
// period of a stream passes clock -> interrupt routine -> DPC: on separate
// processors each step is a wake-up by inter-processor interrupt, which on a
// virtual machine costs tens of microseconds and, now and then, hundreds;
// on one processor each step is a switch to the next thread in priority
// order, as the platform's processor takes an interrupt and then its DPCs.
// What made that safe on the platform is kept: a thread at the interrupt's
// IRQL (holding the interrupt spin lock) runs at the interrupt thread's
// priority, so the interrupt thread cannot preempt the holder and spin.
#include "nthost/scheduling.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace nthost::scheduling {

namespace {
std::atomic<bool> wanted{false};
std::atomic<int> hardwareProcessor{-1};

struct Own {
    int policy = SCHED_OTHER;
    int priority = 0;
};
thread_local Own own;
thread_local int interruptLevelDepth = 0;
thread_local Own beforeInterruptLevel;
thread_local bool raisedToInterruptLevel = false;

int priorityOf(Role role)
{
    switch (role) {
    case Role::Device: return 40;
    case Role::Interrupt: return 35;
    case Role::Dpc: return 30;
    }
    return 0;
}

// No right to the policy: the thread stays as it was.
bool setOwn(int policy, int priority)
{
    sched_param p{};
    p.sched_priority = priority;
    if (pthread_setschedparam(pthread_self(), policy, &p) != 0)
        return false;
    own = {policy, priority};
    return true;
}

// The last processor of the process's affinity mask, or -1.
int lastAllowedProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

void moveToHardwareProcessor()
{
    int cpu = hardwareProcessor.load();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);  // without it the thread keeps its processors
}
}  // namespace

bool realTimeAllowed()
{
    bool allowed = false;
    std::thread([&] {
        sched_param p{};
        p.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    }).join();
    return allowed;
}

void useRealTime(bool on)
{
    wanted = on;
    hardwareProcessor = on ? lastAllowedProcessor() : -1;
}

bool enter(Role role)
{
    if (!wanted)
        return false;
    moveToHardwareProcessor();
    return setOwn(SCHED_FIFO, priorityOf(role));
}

bool serveAt(int priority)
{
    if (!wanted)
        return false;
    if (priority <= 0)
        return setOwn(SCHED_OTHER, 0);
    return setOwn(SCHED_FIFO, std::min(priority, priorityOf(Role::Dpc) - 1));
}

bool servesRealTime() { return own.policy == SCHED_FIFO; }

void enterInterruptLevel()
{
    if (interruptLevelDepth++ > 0 || !wanted)
        return;
    const int ceiling = priorityOf(Role::Interrupt);
    if (own.policy == SCHED_FIFO && own.priority >= ceiling)
        return;
    beforeInterruptLevel = own;
    raisedToInterruptLevel = setOwn(SCHED_FIFO, ceiling);
}

void leaveInterruptLevel()
{
    if (--interruptLevelDepth > 0 || !raisedToInterruptLevel)
        return;
    raisedToInterruptLevel = false;
    setOwn(beforeInterruptLevel.policy, beforeInterruptLevel.priority);
}

}  // namespace nthost::scheduling
