// Real-time priorities of the threads that stand for raised IRQL. The
// priorities stay below 50, where the system's own threaded interrupt
// handlers run, and keep the platform's order: device, interrupt, DPC.
#include "nthost/scheduling.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

namespace nthost::scheduling {

namespace {
std::atomic<bool> wanted{false};
std::atomic<unsigned> granted{0};

int priorityOf(Role role)
{
    switch (role) {
    case Role::Device: return 40;
    case Role::Interrupt: return 35;
    case Role::Dpc: return 30;
    }
    return 0;
}
}  // namespace

void useRealTime(bool on) { wanted = on; }
bool realTimeWanted() { return wanted; }

bool enter(Role role)
{
    if (!wanted)
        return false;
    sched_param p{};
    p.sched_priority = priorityOf(role);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0)
        return false;  // no right to it: the normal policy stays
    granted.fetch_add(1);
    return true;
}

unsigned realTimeThreads() { return granted; }

}  // namespace nthost::scheduling
