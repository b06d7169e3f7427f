// How the host schedules the threads that stand for the machine's
// processors at raised IRQL. On the platform an interrupt preempts every
// thread and a DPC every thread below DISPATCH_LEVEL; here the device
// clocks, interrupt routines and DPC threads get the system's real-time
// policy when the host asks for it (a running machine does; in-process
// tests share the processors with everything else and keep the normal
// policy), and a device's threads share one processor of the host, so that
// an interrupt and its DPCs follow one another there without a wake-up
// across processors. Without the right to it, the threads stay at the normal
// policy.
#pragma once

#include <functional>
#include <thread>

namespace nthost::scheduling {

enum class Role {
    Device,     // a card's sample clock: the hardware, above everything
    Interrupt,  // an interrupt routine's thread
    Dpc,        // a processor's DPC thread
};

// Whether the system gives this process's threads the real-time policy
// (asked of a thread of its own, which ends at once).
bool realTimeAllowed();

// Off until turned on. Threads that enter a role afterwards take its
// priority; threads already in one keep what they had.
void useRealTime(bool on);

// The calling thread takes the role's priority when real time is wanted,
// and its processor: a device's (its clock, its interrupt thread; each
// device one of its own, in the order they come), or for a DPC thread the
// first device's. True when the thread now runs under the real-time policy.
bool enter(Role role, const void* device = nullptr);

// A thread of the role (for the device): it enters the role, then runs
// body. Returns once the thread has its processor and priority, so that
// what its creator does next already finds it in place.
std::thread startThread(Role role, const void* device, std::function<void()> body);

// The calling thread serves a program thread of this real-time priority
// (0: an ordinary one), when real time is wanted: it takes that priority,
// below the DPC threads, or the ordinary policy for 0. True when the
// system gave it.
bool serveAt(int priority);
// Whether the calling thread was put under the real-time policy here.
bool servesRealTime();

// A thread raises itself to an interrupt's IRQL (takes the interrupt spin
// lock) and lowers itself again; they nest. Under real time the thread
// meanwhile runs at the interrupt thread's priority at least, so that the
// interrupt routine, on the same processor, cannot preempt the holder of its
// lock and spin.
void enterInterruptLevel();
void leaveInterruptLevel();

}  // namespace nthost::scheduling
