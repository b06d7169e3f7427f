// The layer's clock. Real: CLOCK_MONOTONIC from the layer's start. Virtual:
// a counter that only delays, stalls, timed-out waits and the host move.
#include <time.h>

#include <atomic>

#include "internal.h"
#include "nthost/clock.h"

namespace {

std::atomic<bool> virtualMode{false};
std::atomic<int64_t> virtualNs{0};

int64_t monotonicNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const int64_t startNs = monotonicNs();

// System time (100 ns units since 1601) at the layer's start, so that
// absolute timeouts have a plausible epoch.
const int64_t systemEpoch100ns = [] {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t(ts.tv_sec) + 11644473600LL) * 10000000 + ts.tv_nsec / 100;
}();

}  // namespace

namespace nthost::clock {

void useVirtual(int64_t start)
{
    virtualNs = start;
    virtualMode = true;
}

void useReal() { virtualMode = false; }
bool isVirtual() { return virtualMode; }
int64_t nowNs() { return virtualMode ? virtualNs.load() : monotonicNs() - startNs; }

void advance(int64_t ns)
{
    NT_ASSERT(virtualMode);
    if (ns > 0)
        virtualNs += ns;
}

}  // namespace nthost::clock

namespace ntk {

int64_t intervalNs(const LARGE_INTEGER* interval)
{
    if (!interval)
        return -1;
    if (interval->QuadPart <= 0)
        return -interval->QuadPart * 100;
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    int64_t delta = (interval->QuadPart - now.QuadPart) * 100;
    return delta > 0 ? delta : 0;
}

void sleepNs(int64_t ns)
{
    if (ns <= 0)
        return;
    if (virtualMode) {
        virtualNs += ns;
        return;
    }
    struct timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}

}  // namespace ntk

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval)
{
    NT_ASSERT(KeGetCurrentIrql() <= APC_LEVEL);
    ntk::sleepNs(ntk::intervalNs(Interval));
    return STATUS_SUCCESS;
}

VOID KeStallExecutionProcessor(ULONG MicroSeconds)
{
    if (virtualMode) {
        virtualNs += int64_t(MicroSeconds) * 1000;
        return;
    }
    // A stall busy-waits, as on the processor.
    int64_t until = monotonicNs() + int64_t(MicroSeconds) * 1000;
    while (monotonicNs() < until)
        __builtin_ia32_pause();
}

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency)
{
    if (PerformanceFrequency)
        PerformanceFrequency->QuadPart = 10000000;
    LARGE_INTEGER v;
    v.QuadPart = nthost::clock::nowNs() / 100;
    return v;
}

ULONGLONG KeQueryInterruptTime(VOID) { return ULONGLONG(nthost::clock::nowNs() / 100); }

VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime)
{
    CurrentTime->QuadPart = systemEpoch100ns + nthost::clock::nowNs() / 100;
}

ULONG KeQueryTimeIncrement(VOID) { return 156250; }  // 15.625 ms in 100 ns units

VOID KeQueryTickCount(PLARGE_INTEGER TickCount)
{
    TickCount->QuadPart = nthost::clock::nowNs() / 100 / KeQueryTimeIncrement();
}
