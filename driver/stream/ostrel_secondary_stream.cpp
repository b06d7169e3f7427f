#include "ostrel_secondary_stream.h"

#include <utility>

_Use_decl_annotations_
NTSTATUS OstrelSecondaryStream::init(IOstrelCard* card, const StreamId& id, const StreamFormat* format,
                                     IStreamProgress* progress, const StreamAudioBuffer* buffer, ULONG firstChannel)
{
    PAGED_CODE();
    if (progress_)
        return STATUS_DEVICE_BUSY;
    if (!card || !progress || !buffer || !format || !buffer->address)
        return STATUS_INVALID_PARAMETER;

    const WAVEFORMATEX& wave = format->wave.Format;
    const ULONG blockAlign = wave.nBlockAlign;
    const ULONG width =
        wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? format->wave.Samples.wValidBitsPerSample : wave.wBitsPerSample;
    if (blockAlign == 0 || buffer->size % blockAlign != 0) {
        DbgPrint("%p::%s() : Buffer is not period aligned !!", this, "OstrelSecondaryStream::init");
        return STATUS_INVALID_PARAMETER;
    }

    const OstrelStreamFeeder* feeder = nullptr;
    if (width == 32)
        feeder = &s32_;
    else if (width == 24 && blockAlign == 4 * id.channelCount)
        feeder = &s24_;
    else if (width == 16)
        feeder = &s16_;
    if (!feeder || id.channelCount == 0)
        return STATUS_INVALID_PARAMETER;
    // The feeder moves the stream's own channels: a buffer that does not
    // hold whole frames of them would be written past its end.
    const ULONG frameBytes = feeder->sampleBytes() * id.channelCount;
    if (buffer->size < frameBytes || buffer->size % frameBytes != 0)
        return STATUS_INVALID_PARAMETER;

    card_ = card;
    id_ = id;
    isPlayback_ = id.isPlayback;
    firstChannel_ = firstChannel;
    blockAlign_ = blockAlign;
    frameBytes_ = frameBytes;
    feeder_ = feeder;
    channelCount_ = id.channelCount;
    mover_ = feeder->frameMover(!id.isPlayback, id.channelCount);
    column_ = feeder->columnMover(!id.isPlayback, id.channelCount);
    start_ = buffer->address;
    end_ = start_ + buffer->size;
    position_ = start_;
    // Last: a set progress marks the object in use.
    progress_ = progress;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
VOID OstrelSecondaryStream::release()
{
    PAGED_CODE();
    progress_ = nullptr;
    feeder_ = nullptr;
    mover_ = nullptr;
    column_ = nullptr;
    start_ = end_ = position_ = nullptr;
    channelCount_ = 0;
}

_Use_decl_annotations_
VOID OstrelSecondaryStream::feed(ULONG* dmaBuffer, ULONG words, ULONG channels, ULONG frames)
{
    if (words == 0 || channels == 0 || frames == 0)
        return;
    // Never past the DMA buffer, whatever the caller's L.
    if (ULONG64(frames) * channels > words)
        frames = words / channels;
    // The division rounds down to whole frames: 100 words at 8 channels cap 16 frames to 12, and 6
    // words leave 0, in which case nothing is copied or reported.
    if (frames)
        feedChecked(dmaBuffer, channels, frames);
}

_Use_decl_annotations_
VOID OstrelSecondaryStream::feedAcrossEnd(ULONG* dmaBuffer, ULONG channels, ULONG frames)
{
    ULONG* dma = dmaBuffer + firstChannel_;
    PUCHAR position = position_;
    ULONG left = frames;
    while (left) {
        // Frames up to the stream buffer's end, moved in one run.
        const ULONG room = ULONG(end_ - position);
        ULONG run = left;
        if (ULONG64(left) * frameBytes_ > room)
            run = room / frameBytes_;
        mover_(dma, channels, position, run, channelCount_);
        dma += SIZE_T(run) * channels;
        position += SIZE_T(run) * frameBytes_;
        if (position >= end_)
            position = start_;
        left -= run;
    }
    position_ = position;
}

namespace {

// The card lists and delists streams with interlocked exchanges while the
// DPC feeds; acquire, so that a listed stream's copy state is seen.
OstrelSecondaryStream* readEntry(OstrelSecondaryStream* const* entry)
{
    return static_cast<OstrelSecondaryStream*>(ReadPointerAcquire(reinterpret_cast<PVOID const volatile*>(entry)));
}

// f(0), f(1), ... f(N - 1) written out, the members of a column being
// two or four: no loop counter and every member's state in registers.
template <ULONG N, class F>
inline VOID eachMember(F&& f)
{
    [&]<ULONG... K>(std::integer_sequence<ULONG, K...>) { (f(K), ...); }(std::make_integer_sequence<ULONG, N>{});
}
// f(1) && ... && f(N - 1), stopping at the first FALSE.
template <ULONG N, class F>
inline bool allOtherMembers(F&& f)
{
    return [&]<ULONG... K>(std::integer_sequence<ULONG, K...>) {
        return (f(K + 1) && ...);
    }(std::make_integer_sequence<ULONG, N - 1>{});
}

}  // namespace

template <ULONG Members>
BOOLEAN OstrelSecondaryStream::columnGroup(OstrelSecondaryStream* const* entries, ULONG count,
                                           OstrelSecondaryStream** group)
{
    constexpr ULONG width = 4 / Members;
    const OstrelSecondaryStream* first = group[0];
    if (Members > count)
        return FALSE;
    return allOtherMembers<Members>([&](ULONG k) {
        OstrelSecondaryStream* s = readEntry(&entries[k]);
        if (!s || !s->progress_ || s->column_ != first->column_ || s->firstChannel_ != first->firstChannel_ + k * width)
            return false;
        group[k] = s;
        return true;
    });
}

template <ULONG Members>
VOID OstrelSecondaryStream::feedColumn(OstrelSecondaryStream* const* group, ULONG* dmaBuffer, ULONG channels,
                                       ULONG frames)
{
    // The members share the format and channel count, so the frame size.
    const SIZE_T bytes = SIZE_T(frames) * group[0]->frameBytes_;
    PUCHAR positions[4] = {};
    IStreamProgress* progress[Members];
    BOOLEAN inside = TRUE;
    eachMember<Members>([&](ULONG k) {
        positions[k] = group[k]->position_;
        progress[k] = group[k]->progress_;
        inside &= bytes < SIZE_T(group[k]->end_ - positions[k]);
    });
    if (inside) {
        // The usual buffer: every member's frames before its buffer's end;
        // the positions stored first, as feedChecked does.
        eachMember<Members>([&](ULONG k) { group[k]->position_ = positions[k] + bytes; });
        group[0]->column_(dmaBuffer + group[0]->firstChannel_, channels, positions, frames);
    } else {
        feedColumnAcrossEnd(group, Members, dmaBuffer, channels, frames);
    }
    eachMember<Members>([&](ULONG k) { progress[k]->onFramesMoved(frames); });
}

_Use_decl_annotations_
VOID OstrelSecondaryStream::feedColumnAcrossEnd(OstrelSecondaryStream* const* group, ULONG members, ULONG* dmaBuffer,
                                                ULONG channels, ULONG frames)
{
    const ULONG frameBytes = group[0]->frameBytes_;
    PUCHAR positions[4] = {};
    for (ULONG k = 0; k < members; ++k)
        positions[k] = group[k]->position_;
    ULONG* dma = dmaBuffer + group[0]->firstChannel_;
    ULONG left = frames;
    while (left) {
        // Up to the nearest end of a member's buffer.
        ULONG run = left;
        for (ULONG k = 0; k < members; ++k) {
            const ULONG room = ULONG(group[k]->end_ - positions[k]);
            if (ULONG64(run) * frameBytes > room)
                run = room / frameBytes;
        }
        group[0]->column_(dma, channels, positions, run);
        dma += SIZE_T(run) * channels;
        for (ULONG k = 0; k < members; ++k) {
            positions[k] += SIZE_T(run) * frameBytes;
            if (positions[k] >= group[k]->end_)
                positions[k] = group[k]->start_;
        }
        left -= run;
    }
    for (ULONG k = 0; k < members; ++k)
        group[k]->position_ = positions[k];
}

_Use_decl_annotations_
VOID OstrelSecondaryStream::feedRunning(OstrelSecondaryStream* const* entries, ULONG count, ULONG* dmaBuffer,
                                        ULONG channels, ULONG frames)
{
    // Columns need whole columns in every DMA frame.
    const BOOLEAN columns = channels % 4 == 0;
    for (ULONG i = 0; i < count; ++i) {
        OstrelSecondaryStream* group[4];
        group[0] = readEntry(&entries[i]);
        if (!group[0])
            continue;
        // A column only where its first stream can lead one and its next
        // neighbour runs (the usual single stream costs no more than these tests).
        if (columns && group[0]->column_ && group[0]->firstChannel_ % 4 == 0 && i + 1 < count &&
            group[0]->progress_ && ReadPointerNoFence(reinterpret_cast<PVOID const volatile*>(&entries[i + 1]))) {
            // A column mover is there only for one or two channels.
            if (group[0]->channelCount_ == 1) {
                if (columnGroup<4>(entries + i, count - i, group)) {
                    feedColumn<4>(group, dmaBuffer, channels, frames);
                    i += 3;
                    continue;
                }
            } else if (columnGroup<2>(entries + i, count - i, group)) {
                feedColumn<2>(group, dmaBuffer, channels, frames);
                i += 1;
                continue;
            }
        }
        group[0]->feedChecked(dmaBuffer, channels, frames);
    }
}
