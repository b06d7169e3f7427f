// Shared pieces of the layer's implementation (not for drivers or hosts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wdm.h"

namespace ntk {

// The thread's IRQL, set by the DPC and interrupt threads at their start.
void setThreadIrql(KIRQL irql);

// Futex helpers on a 32-bit word. wait returns false on timeout.
bool futexWait(volatile LONG* word, LONG expected, int64_t timeoutNs /* < 0: forever */);
void futexWake(volatile LONG* word, int count);

// The identity of the calling OS thread (gettid), for mutex owners.
PVOID threadKey();

// A platform interval (negative: relative, in 100 ns units; positive:
// absolute system time) as nanoseconds from now, never below 0; null is
// -1 (forever).
int64_t intervalNs(const LARGE_INTEGER* interval);
void sleepNs(int64_t ns);  // real sleep, or a virtual advance; nothing for ns <= 0

// The layer's one UTF-16 to UTF-8 conversion (the log's %ws, %S, %C, %wZ):
// appends count units of s; a lone surrogate is written as its three-byte form.
void appendUtf8(std::string& out, const char16_t* s, size_t count);

}  // namespace ntk
