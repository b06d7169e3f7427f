// A WaveRT stream's progress arithmetic: the running byte position and the
// bytes since the last notification, advanced one frame at a time (the
// definition) or a run of frames at once (what the DMA completion path
// uses), with identical results: the same position and count after the
// run, and the events set after exactly the same frames, each with the
// position of its frame already published.
//
// Events is the stream's event list: any() says, without the lock, whether
// an event is registered; signal() takes the list's lock and sets every
// registered event in order, FALSE when the list was emptied meanwhile.
#pragma once

#include <wdm.h>

// Kept out of the caller: a rare path inlined into a short one makes the
// short one save the registers the rare one needs.
#if defined(_MSC_VER)
#define OSTREL_OUT_OF_LINE __declspec(noinline)
#else
#define OSTREL_OUT_OF_LINE __attribute__((noinline))
#endif

namespace stream_progress {

// One frame moved.
template <class Events>
inline VOID frameMoved(volatile ULONG& position, volatile ULONG& sinceNotification, ULONG blockAlign, ULONG interval,
                       Events& events)
{
    // Wraps at 4 GiB; readers take unsigned differences. GetPosition reads it
    // on another processor while the DPC writes it.
    WriteULongRelease(&position, ReadULongNoFence(&position) + blockAlign);
    sinceNotification = sinceNotification + blockAlign;
    // Most frames signal nothing: the list is only locked when it has
    // events and the interval is reached.
    if (!events.any() || sinceNotification < interval)
        return;
    if (events.signal())
        sinceNotification = 0;
}

// The frame (1 to limit) of a run at which the count, starting at since and
// growing by blockAlign a frame modulo 2^32 as frameMoved grows it, first
// reaches interval; 0 when it does not within the run.
inline ULONG framesUntilDue(ULONG since, ULONG blockAlign, ULONG interval, ULONG limit)
{
    const ULONG64 last = ULONG64(since) + ULONG64(limit) * blockAlign;
    if (blockAlign != 0 && last <= 0xFFFFFFFFull) {
        // The count does not wrap within the run: it only grows.
        if (last < interval)
            return 0;  // the usual case, without a division
        if (ULONG64(since) + blockAlign >= interval)
            return 1;
        return ULONG((ULONG64(interval) - since + blockAlign - 1) / blockAlign);
    }
    // The count wraps within the run (about 4 GiB without a notification)
    // or nothing is counted: frame by frame, exactly as frameMoved counts.
    for (ULONG k = 1; k <= limit; ++k) {
        since += blockAlign;
        if (since >= interval)
            return k;
    }
    return 0;
}

// framesMoved's stretches when a notification may fall within the run.
template <class Events>
OSTREL_OUT_OF_LINE VOID framesMovedToDue(volatile ULONG& position, volatile ULONG& sinceNotification, ULONG blockAlign,
                        ULONG interval, ULONG frames, Events& events)
{
    ULONG pos = ReadULongNoFence(&position);
    ULONG since = sinceNotification;
    while (frames) {
        // The list is read once per stretch up to the next notification
        // frame (an event registered meanwhile counts from the next run).
        ULONG run = events.any() ? framesUntilDue(since, blockAlign, interval, frames) : 0;
        const BOOLEAN due = run != 0;
        if (!due)
            run = frames;
        pos += run * blockAlign;
        since += run * blockAlign;
        frames -= run;
        WriteULongRelease(&position, pos);  // published before the events of its frame are set
        if (due && events.signal())
            since = 0;
    }
    sinceNotification = since;
}

// frames frames moved in a row: the same as that many frameMoved calls.
template <class Events>
inline VOID framesMoved(volatile ULONG& position, volatile ULONG& sinceNotification, ULONG blockAlign,
                        ULONG interval, ULONG frames, Events& events)
{
    // The usual buffer: the count stays below the interval, so no event is
    // due whatever is registered (and the list is not read).
    const ULONG since = sinceNotification;
    const ULONG64 bytes = ULONG64(frames) * blockAlign;
    if (ULONG64(since) + bytes < interval) {
        WriteULongRelease(&position, ReadULongNoFence(&position) + ULONG(bytes));
        sinceNotification = since + ULONG(bytes);
        return;
    }
    framesMovedToDue(position, sinceNotification, blockAlign, interval, frames, events);
}

}  // namespace stream_progress
