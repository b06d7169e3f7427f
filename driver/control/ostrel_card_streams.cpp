// OstrelCard: the stream operations (open, close, start, stop) that tie the
// WaveRT streams' states to the DMA rings and the sampling rate, and the
// DMA completion path that feeds the running streams.
#include "ostrel_card.h"

#include "stream/common_buffer.h"
#include "stream/ostrel_secondary_stream.h"

namespace {

// An open or running stream asked to open again, or its slot busy.
constexpr NTSTATUS kStreamBusy = STATUS_RESOURCE_IN_USE;  // 0xC0000708

OstrelSecondaryStream* readEntry(OstrelSecondaryStream** entry)
{
    // Acquire: the stream's copy state, set before it was listed, is seen.
    return static_cast<OstrelSecondaryStream*>(ReadPointerAcquire(reinterpret_cast<PVOID volatile*>(entry)));
}

// The running tables are read by the DPC without the command mutex.
VOID writeEntry(OstrelSecondaryStream** entry, OstrelSecondaryStream* stream)
{
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(entry), stream);
}

}  // namespace

OstrelCard::Direction OstrelCard::direction(BOOLEAN playback, ULONG endpointIndex)
{
    if (playback)
        return {openPlaybackEntry(endpointIndex), runningPlaybackEntry(endpointIndex),
                playbackStreamSlot(endpointIndex), playbackChannel_, playbackRing_, &playbackClient_,
                &openPlaybackStreams_, &runningPlaybackStreams_};
    return {openCaptureEntry(endpointIndex), runningCaptureEntry(endpointIndex), captureStreamSlot(endpointIndex),
            captureChannel_, captureRing_, &captureClient_, &openCaptureStreams_, &runningCaptureStreams_};
}

NTSTATUS OstrelCard::openStream(const StreamId* id, IStreamProgress* progress, StreamAudioBuffer* buffer,
                                const StreamFormat* format)
{
    if (!id || !progress || !buffer || !format)
        return STATUS_INVALID_PARAMETER;
    // The stream's channels lie inside the DMA frame; a stream of no
    // channel would move nothing and never advance.
    const ULONG64 lastChannel = ULONG64(id->endpointIndex) * channelsPerEndpoint() + id->channelCount;
    if (id->channelCount == 0 || lastChannel > channelsPerDirection())
        return STATUS_INVALID_PARAMETER;

    KeAcquireGuardedMutex(&commandMutex_);
    NTSTATUS status = STATUS_SUCCESS;
    Direction d = direction(id->isPlayback != 0, id->endpointIndex);
    if (!d.open || !d.running || !d.stream || !d.channel) {
        status = STATUS_INVALID_PARAMETER;
    } else if (*d.open || readEntry(d.running)) {
        status = kStreamBusy;
    } else if (NT_SUCCESS(status = changeSamplingRate(format->wave.Format.nSamplesPerSec))) {
        if (d.stream->inUse())
            status = kStreamBusy;
        else
            status = d.stream->init(this, *id, format, progress, buffer, channelsPerEndpoint() * id->endpointIndex);
    }
    if (NT_SUCCESS(status)) {
        *d.open = d.stream;
        if (++*d.openCount == 1) {
            // Every descriptor moves hwLatency frames of the whole DMA frame.
            status = d.channel->attachRing(d.ring, kRingBuffers, channelsPerDirection() * hwLatency_ * 4, d.client);
            if (!NT_SUCCESS(status)) {
                --*d.openCount;
                *d.open = nullptr;
                d.stream->release();
            } else {
                status = STATUS_SUCCESS;
            }
        }
    }
    KeReleaseGuardedMutex(&commandMutex_);
    return status;
}

NTSTATUS OstrelCard::closeStream(const StreamId* id)
{
    if (!id)
        return STATUS_INVALID_PARAMETER;
    KeAcquireGuardedMutex(&commandMutex_);
    NTSTATUS status = STATUS_SUCCESS;
    Direction d = direction(id->isPlayback != 0, id->endpointIndex);
    if (openStreamCount() == 0 || !d.open || !d.running) {
        // nothing open: nothing to close
    } else if (*d.open) {
        *d.open = nullptr;
        if (--*d.openCount == 0)
            d.channel->detachRing(d.client);
        d.stream->release();
        if (openStreamCount() == 0 && lockedRate_ == 0)
            restoreDefaultSamplingRate();
    } else if (readEntry(d.running)) {
        status = STATUS_INVALID_PARAMETER;  // running: stop it first
    }
    KeReleaseGuardedMutex(&commandMutex_);
    return status;
}

NTSTATUS OstrelCard::startStream(const StreamId* id)
{
    if (!id)
        return STATUS_INVALID_PARAMETER;
    KeAcquireGuardedMutex(&commandMutex_);
    NTSTATUS status = STATUS_SUCCESS;
    Direction d = direction(id->isPlayback != 0, id->endpointIndex);
    if (!d.open || !d.running) {
        status = STATUS_INVALID_PARAMETER;
    } else if (readEntry(d.running)) {
        // running already
    } else if (!*d.open) {
        status = STATUS_INVALID_PARAMETER;
    } else {
        // Listed before the channel starts: the first buffer finds it.
        writeEntry(d.running, *d.open);
        *d.open = nullptr;
        if (++*d.runningCount == 1)
            d.channel->start();
    }
    KeReleaseGuardedMutex(&commandMutex_);
    return status;
}

NTSTATUS OstrelCard::stopStream(const StreamId* id)
{
    if (!id)
        return STATUS_INVALID_PARAMETER;
    KeAcquireGuardedMutex(&commandMutex_);
    NTSTATUS status = STATUS_SUCCESS;
    Direction d = direction(id->isPlayback != 0, id->endpointIndex);
    if (!d.open || !d.running) {
        status = STATUS_INVALID_PARAMETER;
    } else if (OstrelSecondaryStream* stream = readEntry(d.running)) {
        writeEntry(d.running, nullptr);
        *d.open = stream;
        if (--*d.runningCount == 0)
            d.channel->stop();
        // The DMA completion path runs only inside the channel's completion
        // runs; once the run that may have found the stream listed is over,
        // the DPC leaves it alone: its position and its buffer are the
        // stream's again.
        d.channel->waitForCompletionRun();
    } else if (!*d.open) {
        status = STATUS_INVALID_PARAMETER;
    }
    KeReleaseGuardedMutex(&commandMutex_);
    return status;
}

// ---- the DMA completion path --------------------------------------------------------

VOID OstrelCard::DmaClient::onTransferDone(CommonBuffer* buffer, ULONG length, ULONG)
{
    PULONG words = static_cast<PULONG>(buffer->va);
    if (playback_)
        card_->onPlaybackTransfer(words, length / 4);
    else
        card_->onCaptureTransfer(words, length / 4);
}

VOID OstrelCard::DmaClient::onDmaError(ULONG status)
{
    if (!playback_)
        card_->onCaptureError(status);
}

VOID OstrelCard::onCaptureError(ULONG status) { DbgPrint("%s(%d) CALLED", "OstrelCard::onCaptureError", status); }

VOID OstrelCard::onPlaybackTransfer(PULONG dmaBuffer, ULONG words) { feedRunningStreams(TRUE, dmaBuffer, words); }

VOID OstrelCard::onCaptureTransfer(PULONG dmaBuffer, ULONG words) { feedRunningStreams(FALSE, dmaBuffer, words); }

_Use_decl_annotations_
VOID OstrelCard::resolveFeedTables()
{
    PAGED_CODE();
    auto resolve = [](FeedTable& table, ULONG count, auto&& entry) {
        OstrelSecondaryStream** first = count ? entry(0) : nullptr;
        for (ULONG i = 0; first && i < count; ++i)
            if (entry(i) != first + i)
                first = nullptr;
        table = {first, count};
    };
    resolve(playbackFeed_, playbackChannelCount(), [this](ULONG i) { return runningPlaybackEntry(i); });
    resolve(captureFeed_, captureChannelCount(), [this](ULONG i) { return runningCaptureEntry(i); });
    feedChannels_ = channelsPerDirection();
}

namespace card_feeding {

// A model whose running entries are not one array: its table walked
// through the card's lookups, in endpoint order. Not file-local, so that
// the compiler keeps it out of line and the usual path saves no registers.
VOID feedThroughLookups(OstrelCard* card, BOOLEAN playback, PULONG dmaBuffer, ULONG channels, ULONG frames)
{
    const ULONG count = playback ? card->playbackChannelCount() : card->captureChannelCount();
    for (ULONG i = 0; i < count; ++i) {
        OstrelSecondaryStream** entry = playback ? card->runningPlaybackEntry(i) : card->runningCaptureEntry(i);
        if (OstrelSecondaryStream* stream = entry ? readEntry(entry) : nullptr)
            stream->feedChecked(dmaBuffer, channels, frames);
    }
}

}  // namespace card_feeding

VOID OstrelCard::feedRunningStreams(BOOLEAN playback, PULONG dmaBuffer, ULONG words)
{
    // No interlocked operation per buffer: the channel counts its completion
    // run before the run reads anything (a full barrier), and stopStream,
    // which delists first, then waits for that run (waitForCompletionRun).
    const FeedTable& table = playback ? playbackFeed_ : captureFeed_;
    const ULONG channels = feedChannels_;
    ULONG frames = channels ? hwLatency_ : 0;
    // Never past the DMA buffer, whatever L is: checked once for all streams.
    if (ULONG64(frames) * channels > words)
        frames = words / channels;
    if (frames == 0)
        return;
    // Both ends are calls in last place: the usual path keeps no registers.
    if (table.entries)
        OstrelSecondaryStream::feedRunning(table.entries, table.count, dmaBuffer, channels, frames);
    else
        card_feeding::feedThroughLookups(this, playback, dmaBuffer, channels, frames);
}
