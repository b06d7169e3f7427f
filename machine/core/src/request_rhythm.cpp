/*
 * Keeps the last eight usable waits in a ring and derives the next nap from the shortest.
 */
#include "request_rhythm.h"

#include <algorithm>

namespace machine {

void RequestRhythm::arrived(int64_t waitedUs)
{
    if (waitedUs <= plain_.spinUs || waitedUs > kLongestUs)
        return;
    recent_[at_] = waitedUs;
    at_ = (at_ + 1) % recent_.size();
}

machinelink::Waits RequestRhythm::next(bool realTime) const
{
    machinelink::Waits w = plain_;
    if (!realTime)
        return w;
    int64_t shortest = 0;
    for (int64_t x : recent_)
        if (x && (!shortest || x < shortest))
            shortest = x;
    // With a shortest wait of 1000 and spinUs 50, the nap is 800.
    const int64_t nap = shortest - plain_.spinUs - kLeadUs;
    if (nap <= 0)
        return w;
    w.napUs = int(nap);
    w.lateSpinUs = 2 * kLeadUs;
    return w;
}

}  // namespace machine
