// How the host schedules the threads that stand for the machine's
// processors at raised IRQL. On the platform an interrupt preempts every
// thread and a DPC every thread below DISPATCH_LEVEL; here the device
// clocks, interrupt routines and DPC threads get the system's real-time
// policy when the host asks for it (a running machine does; in-process
// tests share the processors with everything else and keep the normal
// policy). Without the right to it, the threads stay at the normal policy.
#pragma once

namespace nthost::scheduling {

enum class Role {
    Device,     // a card's sample clock: the hardware, above everything
    Interrupt,  // an interrupt routine's thread
    Dpc,        // a processor's DPC thread
};

// Off until turned on. Threads that enter a role afterwards take its
// priority; threads already in one keep what they had.
void useRealTime(bool on);
bool realTimeWanted();

// The calling thread takes the role's priority when real time is wanted.
// True when the thread now runs under the real-time policy.
bool enter(Role role);

// Real-time threads that entered a role and got the policy, so far.
unsigned realTimeThreads();

}  // namespace nthost::scheduling
