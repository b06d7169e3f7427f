// Commands on the sampling rate, its lock, the sync sources, the clock
// priorities and the sample-rate converter.
#include "commands.h"
#include "ostrel_card.h"

OSTREL_COMMAND(cmdGetSamplingRate) { return replyU32(reply, card.samplingRate()); }

OSTREL_COMMAND(cmdGetCurrentClock)
{
    ULONG source = 0;
    NTSTATUS status = card.currentClockSource(&source);
    if (!NT_SUCCESS(status))
        return status;
    putU32(reply, 8, source);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdGetSyncAvailable)
{
    UCHAR available = 0;
    NTSTATUS status = card.syncSourceAvailable(request.arg0, &available);
    if (!NT_SUCCESS(status))
        return status;
    putU8(reply, 8, available);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdGetSyncLock)
{
    SyncSourceLockState state = {};
    NTSTATUS status = card.syncSourceLock(request.arg0, &state);
    if (!NT_SUCCESS(status))
        return status;
    putU8(reply, 8, state.locked);
    putU32(reply, 12, state.frequency);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdGetClockPriorities)
{
    UCHAR sources[3] = {};
    card.mcu().priorities(sources);
    for (ULONG i = 0; i < 3; ++i)
        putU8(reply, 8 + i, sources[i]);
    return STATUS_SUCCESS;
}

// Bytes 8, 9 and 10 name the sources of priorities 0, 1 and 2.
OSTREL_COMMAND(cmdSetClockPriorities) { return card.setClockPriorities(request.arg0 & 0xFFFFFF); }

OSTREL_COMMAND(cmdLockSamplingRate) { return card.lockSamplingRate(request.arg0); }

OSTREL_COMMAND(cmdUnlockSamplingRate)
{
    card.unlockSamplingRate();
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdGetLockedSamplingRate)
{
    ULONG rate = 0;
    card.lockedSamplingRate(&rate);
    putU32(reply, 8, rate);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdSetAsrc) { return card.setAsrc(request.arg0); }

OSTREL_COMMAND(cmdGetAsrc)
{
    UCHAR on = 0;
    NTSTATUS status = card.asrc(&on);
    if (!NT_SUCCESS(status))
        return status;
    putU8(reply, 8, on);
    return STATUS_SUCCESS;
}
