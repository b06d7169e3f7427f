// Events of this process: an eventfd each. The handle is the address of its
// Event; the table keeps the live ones so that a closed or made-up HANDLE is
// refused, and a wait holds its events until it returns.
//
// The encoding: the eventfd's counter is non-zero exactly while the event
// is signalled. SetEvent adds 1, ResetEvent drains the counter. A wait on a
// manual-reset event only looks (poll); a wait on an auto-reset event
// consumes the signal by reading the counter, which only one waiter can do.
#pragma once

#include <memory>

#include "windows.h"

namespace win32 {

struct Event {
    int fd;
    bool manualReset;
    ~Event();
};

// The live event behind a handle, or null.
std::shared_ptr<Event> findEvent(HANDLE handle);
// Closes an event handle; false when the handle is no event.
bool closeEvent(HANDLE handle);

}  // namespace win32
