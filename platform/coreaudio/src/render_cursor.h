// Where a render program writes next, in frames since RUN. Stream frame k
// lies at position k + P of the pin's two-period buffer: it plays once the
// hardware has consumed k + P frames and may be written once it has
// consumed k - P. The hardware moves in DMA steps, which may be shorter
// than a period; notifications come at whole periods.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "windows.h"

namespace coreaudio::render_cursor {

// Frames the program may write now (at most a period).
inline uint64_t room(uint64_t written, uint64_t consumed, uint32_t period)
{
    return consumed + period > written ? std::min<uint64_t>(period, consumed + period - written) : 0;
}

// Where a program goes on: where it stopped, unless the hardware has
// passed that frame's position already. Then what it missed is lost, and it
// goes on at the first whole period it can still fill: a program off the
// periods would find less than a period of room at every notification.
inline uint64_t resume(uint64_t written, uint64_t consumed, uint32_t period)
{
    if (written + period >= consumed)
        return written;
    return (consumed - period + period - 1) / period * period;
}

// A program that goes on further than where it stopped writes next the
// period of the last notification the hardware has sent, which is still
// set if the program has not waited since: taken, or it would wake the
// program for a period already written, and the program would find less
// than a period of room.
inline bool skipsNotification(uint64_t written, uint64_t resumed) { return resumed != written; }

// After a write: the program is a period or more behind what it could
// have written, which happens when two notifications came while it was busy
// and made one wake of its event. It is owed a wake.
inline bool owesWake(uint64_t written, uint64_t consumed) { return written <= consumed; }

// Sets the program's event for the wake it is owed, so that it wakes once.
// The hardware publishes a position before it sets the event for it: at a
// position exactly on the program's period (onPeriod) its notification may
// still be on the way, and a wake of ours besides it would be one too many
// (the program would find no room). So the notification is taken first, if
// it is set or comes within a moment (the card's interrupt may hold it up
// that long), and the event set once.
inline void wakeOnce(HANDLE event, bool onPeriod)
{
    constexpr auto kNotificationOnTheWay = std::chrono::microseconds(100);
    if (onPeriod) {
        const auto until = std::chrono::steady_clock::now() + kNotificationOnTheWay;
        while (WaitForSingleObject(event, 0) != WAIT_OBJECT_0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    SetEvent(event);
}

}  // namespace coreaudio::render_cursor
