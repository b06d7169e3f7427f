// The host's view of the layer's locks.
#pragma once

namespace nthost::sync {

// Threads spinning on a held spin lock at this moment. A test that holds a
// lock waits for this count to see another thread blocked on it.
unsigned spinningThreads();
// Waits until at least `count` threads spin; false after a minute of real
// time (a thread that never comes).
bool waitUntilSpinning(unsigned count);

}  // namespace nthost::sync
