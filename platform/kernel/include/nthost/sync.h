// The host's view of the layer's locks.
#pragma once

namespace nthost::sync {

// Threads spinning on a held spin lock at this moment. A test that holds a
// lock waits for this count to see another thread blocked on it.
unsigned spinningThreads();

}  // namespace nthost::sync
