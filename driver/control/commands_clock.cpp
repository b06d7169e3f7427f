// Commands on the sampling rate, its lock, the sync sources, the clock
// priorities and the sample-rate converter.
#include "commands.h"
#include "ostrel_card.h"

OSTREL_COMMAND(cmdGetSamplingRate) { return replyU32(reply, card.samplingRate()); }

OSTREL_COMMAND(cmdGetCurrentClock)
{
    return replyQuery<ULONG>(reply, [&](PULONG source) { return card.currentClockSource(source); });
}

OSTREL_COMMAND(cmdGetSyncAvailable)
{
    // The argument selects the sync source to test, and the answer is a single byte.
    return replyQuery<UCHAR>(reply,
                             [&](PUCHAR available) { return card.syncSourceAvailable(request.arg0, available); });
}

OSTREL_COMMAND(cmdGetSyncLock)
{
    return replyQuery<SyncSourceLockState>(
        reply, [&](SyncSourceLockState* state) { return card.syncSourceLock(request.arg0, state); },
        [](CommandReply& r, const SyncSourceLockState& state) {
            // The lock flag fills just byte 8; the frequency starts at 12, which keeps it on a
            // 4-byte boundary.
            putU8(r, 8, state.locked);
            putU32(r, 12, state.frequency);
        });
}

OSTREL_COMMAND(cmdGetClockPriorities)
{
    // The microcontroller keeps the three sources as 4-bit fields of one register, and
    // priorities() spreads them over bytes: 0x210 gives sources 0, 1 and 2 in reply bytes 8, 9 and
    // 10.
    UCHAR sources[3] = {};
    card.mcu().priorities(sources);
    for (ULONG i = 0; i < 3; ++i)
        putU8(reply, 8 + i, sources[i]);
    // The register read has no failure result, so there is no status to pass on.
    return STATUS_SUCCESS;
}

// Bytes 8, 9 and 10 name the sources of priorities 0, 1 and 2.
OSTREL_COMMAND(cmdSetClockPriorities) { return card.setClockPriorities(request.arg0 & 0xFFFFFF); }

OSTREL_COMMAND(cmdLockSamplingRate) { return card.lockSamplingRate(request.arg0); }

OSTREL_COMMAND(cmdUnlockSamplingRate)
{
    // The call yields no status here, so the command reports success whether or not a lock was
    // held.
    card.unlockSamplingRate();
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdGetLockedSamplingRate)
{
    return replyQuery<ULONG>(reply, [&](PULONG rate) { return card.lockedSamplingRate(rate); });
}

OSTREL_COMMAND(cmdSetAsrc) { return card.setAsrc(request.arg0); }

OSTREL_COMMAND(cmdGetAsrc)
{
    return replyQuery<UCHAR>(reply, [&](PUCHAR on) { return card.asrc(on); });
}
