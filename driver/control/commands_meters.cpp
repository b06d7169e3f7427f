// Commands on the level indicators and the clip threshold.
#include "commands.h"
#include "ostrel_card.h"

namespace {
// Indicator records a card reports at most; records asked for beyond them
// stay zero.
constexpr ULONG kMaxIndicatorChannels = 16;
// The most records any card of the family can have: one before and one
// after the gain for each channel of the largest card, the 64-channel
// model's 64 inputs and 64 outputs. A larger count is refused before the
// requester's memory is touched, so that no request holds the card for the
// time of zeroing gigabytes.
constexpr ULONG kMaxIndicatorRecords = 2 * (64 + 64);
}  // namespace

// The sample counter is a free-running 32-bit counter: the samples elapsed
// are the wrapped difference. The kept counter value changes only when the
// records reached the requester.
OSTREL_COMMAND(cmdGetChannelIndicators)
{
    const ULONG count = request.arg0;
    if (count > kMaxIndicatorRecords)
        return STATUS_INVALID_PARAMETER;
    volatile VOID* destination = reinterpret_cast<volatile VOID*>(ULONG_PTR(request.arg2));
    const SIZE_T bytes = SIZE_T(count) * ostrel::kIndicatorRecordSize;

    NTSTATUS status = ProbeForWrite(destination, bytes, 1);
    if (!NT_SUCCESS(status))
        return status;
    status = MmZeroUser(destination, bytes);
    if (!NT_SUCCESS(status))
        return status;

    const ULONG counter = card.sampleCounter();
    const ULONG filled = count < kMaxIndicatorChannels ? count : kMaxIndicatorChannels;
    ChannelIndicator records[kMaxIndicatorChannels] = {};
    status = card.channelIndicators(filled, records);
    if (!NT_SUCCESS(status))
        return status;
    status = MmCopyToUser(destination, records, filled * sizeof(ChannelIndicator));
    if (!NT_SUCCESS(status))
        return status;

    putU32(reply, 8, card.samplesSinceLastIndicators(counter));
    card.rememberIndicatorCounter(counter);
    putU64(reply, 16, request.arg2);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdSetClipThreshold) { return card.setClipThreshold(request.arg0); }

OSTREL_COMMAND(cmdGetClipThreshold)
{
    return replyQuery<ULONG>(reply, [&](PULONG threshold) { return card.clipThreshold(threshold); });
}
