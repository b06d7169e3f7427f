// How a connection serving a program's real-time thread waits for that
// thread's next request. An audio thread asks once a period (its stream's
// position) and then sleeps until the next one; the connection's thread,
// asleep in between, would take a wake-up across processors on every
// request, tens of microseconds on a virtual machine and now and then
// hundreds, out of a period that may be 333 µs. So the connection learns
// how long its thread stays away, sleeps until shortly before the next
// request is due and spins from there: the request finds it awake, and the
// spin costs a fraction of the period, not all of it.
//
// The estimate is the shortest of the recent waits longer than the first
// spin (a follow-up request within it, such as a second GetBuffer, says
// nothing of the period). Waits of ordinary threads keep the plain spin.
#pragma once

#include <array>
#include <cstdint>

#include "machinelink/link.h"

namespace machine {

class RequestRhythm {
public:
    static constexpr int kLeadUs = 150;            // woken this long before the request is due
    static constexpr int64_t kLongestUs = 20'000;  // longer waits are no rhythm to keep

    // The plain waits (its spinUs the first spin) of the connection.
    explicit RequestRhythm(machinelink::Waits plain) : plain_(plain) {}

    // The program's request came this long after the connection began to wait.
    void arrived(int64_t waitedUs);

    // The waits for the next request: a thread under the real-time policy
    // naps until kLeadUs before the request is due, then spins through
    // twice kLeadUs.
    machinelink::Waits next(bool realTime) const;

private:
    machinelink::Waits plain_;
    std::array<int64_t, 8> recent_{};  // 0: none yet
    size_t at_ = 0;
};

}  // namespace machine
