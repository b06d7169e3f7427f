// Real-time priorities of the threads that stand for raised IRQL. The
// priorities stay below 50, where the system's own threaded interrupt
// handlers run, and keep the platform's order: device, interrupt, DPC.
//
// Under real time a device's clock and interrupt thread also share one
// processor of the host, the first device's the last processor the process
// may use, the next device's the one before, and so on; the DPC threads run
// on the first device's. Every period of a stream passes clock -> interrupt
// routine -> DPC: on separate processors each step is a wake-up by
// inter-processor interrupt, which on a virtual machine costs tens of
// microseconds and, now and then, hundreds; on one processor each step is a
// switch to the next thread in priority order, as the platform's processor
// takes an interrupt and then its DPCs. A processor per device keeps the
// cards' clocks apart: one K1 at 192 kHz keeps its processor half busy.
// What made that safe on the platform is kept: a thread at the interrupt's
// IRQL (holding the interrupt spin lock) runs at the interrupt thread's
// priority, so the interrupt thread cannot preempt the holder and spin.
#include "nthost/scheduling.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace nthost::scheduling {

namespace {
std::atomic<bool> wanted{false};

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

// The processors of the process's affinity mask, the last first.
std::vector<int> allowedProcessorsFromLast()
{
    std::vector<int> out;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return out;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &set))
            out.push_back(cpu);
    return out;
}

// Under real time: the processors to hand out, and the devices in the order
// they took one (the first device's is also the DPC threads').
std::mutex placesLock;
std::vector<int> processors;
std::vector<const void*> devices;

int processorFor(const void* device)
{
    std::lock_guard<std::mutex> g(placesLock);
    if (processors.empty())
        return -1;
    if (!device)
        return processors.front();
    auto at = std::find(devices.begin(), devices.end(), device);
    if (at == devices.end())
        at = devices.insert(devices.end(), device);
    return processors[size_t(at - devices.begin()) % processors.size()];
}

void moveTo(int cpu)
{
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
    {
        std::lock_guard<std::mutex> g(placesLock);
        processors = on ? allowedProcessorsFromLast() : std::vector<int>{};
        devices.clear();
    }
    wanted = on;
}

bool enter(Role role, const void* device)
{
    if (!wanted)
        return false;
    moveTo(processorFor(role == Role::Dpc ? nullptr : device));
    return setOwn(SCHED_FIFO, priorityOf(role));
}

std::thread startThread(Role role, const void* device, std::function<void()> body)
{
    std::promise<void> placed;
    std::future<void> inPlace = placed.get_future();
    // The thread owns the promise: the creator may be gone from here before
    // set_value has returned.
    std::thread t([role, device, placed = std::move(placed), body = std::move(body)]() mutable {
        enter(role, device);
        placed.set_value();
        body();
    });
    inPlace.wait();
    return t;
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
