// Real-time priorities of the threads that stand for raised IRQL. The
// priorities stay below 50, where the system's own threaded interrupt
// handlers run, and keep the platform's order: device, interrupt, DPC.
#include "nthost/scheduling.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>

namespace nthost::scheduling {

namespace {
std::atomic<bool> wanted{false};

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
    return pthread_setschedparam(pthread_self(), policy, &p) == 0;
}
}  // namespace

void useRealTime(bool on) { wanted = on; }

bool enter(Role role) { return wanted && setOwn(SCHED_FIFO, priorityOf(role)); }

bool serveAt(int priority)
{
    if (!wanted)
        return false;
    if (priority <= 0)
        return setOwn(SCHED_OTHER, 0);
    return setOwn(SCHED_FIFO, std::min(priority, priorityOf(Role::Dpc) - 1));
}

}  // namespace nthost::scheduling
