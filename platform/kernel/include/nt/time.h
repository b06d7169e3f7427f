// Time: delays, stalls and the performance counter run on the layer's clock,
// which a test can replace with a virtual one (nthost/clock.h). On the virtual
// clock a delay or a stall returns at once and advances the clock.
#pragma once

#include "nt/sync.h"

// Interval: negative is relative, in 100 ns units.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);
VOID KeStallExecutionProcessor(ULONG MicroSeconds);
// 10 MHz counter.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
// 100 ns units since the layer started.
ULONGLONG KeQueryInterruptTime(VOID);
VOID KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
VOID KeQueryTickCount(PLARGE_INTEGER TickCount);
ULONG KeQueryTimeIncrement(VOID);
