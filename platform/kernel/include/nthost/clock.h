// The layer's clock: real (monotonic) or virtual. On the virtual clock
// KeDelayExecutionThread and KeStallExecutionProcessor advance the clock and
// return at once; the performance counter reads it.
#pragma once

#include <cstdint>

namespace nthost::clock {

void useVirtual(int64_t startNs = 0);
void useReal();
bool isVirtual();
// Nanoseconds on the current clock.
int64_t nowNs();
// Virtual clock only: moves time forward.
void advance(int64_t ns);

// RAII: the virtual clock for one test.
struct VirtualScope {
    explicit VirtualScope(int64_t startNs = 0) { useVirtual(startNs); }
    ~VirtualScope() { useReal(); }
};

}  // namespace nthost::clock
