// Deferred-work accounting shared by interrupts and DPCs, so that a host can
// wait until the simulated machine is idle (nthost::quiesce).
#pragma once

#include <condition_variable>
#include <mutex>

namespace ntk::work {

struct Counters {
    std::mutex lock;
    std::condition_variable changed;
    long interrupts = 0;  // signals not yet served, plus routines running
    long dpcsQueued = 0;
    long dpcsRunning = 0;
    bool dpcsHeld = false;
};

Counters& counters();

// Adjusts one counter under the lock and wakes waiters.
void adjust(long Counters::*field, long delta);

}  // namespace ntk::work
