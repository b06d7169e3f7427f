// OstrelSecondaryStream: the card's side of one running WaveRT stream, the
// state of the copy between the card's DMA buffers (all channels of a
// direction) and the stream's cyclic buffer (its endpoint's channels in its
// format). One per possible endpoint index and direction, owned by the
// card; the capture and playback variants differ in which way they move.
//
// init and release run at PASSIVE_LEVEL under the card's command mutex;
// feed runs in the direction's DMA completion DPC while the stream is in
// the card's running table, and is the only writer of the position then.
#pragma once

#include "common/stream_types.h"
#include "control/card_records.h"
#include "stream_feeders.h"

struct IOstrelCard;

class OstrelSecondaryStream {
public:
    OstrelSecondaryStream() = default;
    virtual ~OstrelSecondaryStream() = default;
    OstrelSecondaryStream(const OstrelSecondaryStream&) = delete;
    OstrelSecondaryStream& operator=(const OstrelSecondaryStream&) = delete;

    // STATUS_DEVICE_BUSY while in use; STATUS_INVALID_PARAMETER for a
    // missing argument, a buffer that is not a whole number of frames or a
    // sample width other than 16, 24 in 32, or 32 bits.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS init(_In_opt_ IOstrelCard* card, _In_ const StreamId& id, _In_opt_ const StreamFormat* format,
                  _In_opt_ IStreamProgress* progress, _In_opt_ const StreamAudioBuffer* buffer, _In_ ULONG firstChannel);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID release();

    // One frame between the DMA words of the stream's first channel and the
    // stream buffer at position; the stream-buffer bytes moved.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual ULONG move(_Inout_ ULONG* dmaWords, _Inout_ PUCHAR position) = 0;
    // One DMA buffer: its first L frames (of C words each) are moved in
    // order, the position wraps on a frame boundary at the buffer's end,
    // and then the stream hears of the L frames (one onFramesMoved). Nothing
    // when words, C or L is 0.
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID feed(_Inout_ ULONG* dmaBuffer, _In_ ULONG words, _In_ ULONG channels, _In_ ULONG frames);
    // feed with the bounds checked by the caller once per DMA buffer for all
    // its streams: channels and frames not 0, frames × channels ≤ the
    // buffer's words. The DMA completion path's step per running stream.
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID feedChecked(_Inout_ ULONG* dmaBuffer, _In_ ULONG channels, _In_ ULONG frames)
    {
        IStreamProgress* const progress = progress_;
        if (!progress)
            return;
        const SIZE_T bytes = SIZE_T(frames) * frameBytes_;
        PUCHAR const position = position_;
        if (bytes < SIZE_T(end_ - position)) {
            // The usual buffer: all its frames before the stream buffer's
            // end. The position is the DPC's own until the run is over, so
            // it is stored first: after the run's stores only the progress
            // call reads memory (a load whose address matched a DMA store in
            // its low 12 bits would wait for all of them).
            position_ = position + bytes;
            mover_(dmaBuffer + firstChannel_, channels, position, frames, channelCount_);
        } else {
            feedAcrossEnd(dmaBuffer, channels, frames);
        }
        // The buffer's frames are all moved: the stream hears of them at once.
        progress->onFramesMoved(frames);
    }

    // One DMA buffer for the running streams of a direction: the card's
    // running table of count entries (each read once; null entries are
    // skipped), with the bounds as feedChecked takes them. The result is
    // that of feedChecked for each stream in table order; streams that
    // cover a 16-byte column of the DMA frame together (four mono or two
    // stereo streams of one format, side by side from a multiple of four
    // words) are moved in one pass over the column, and then each hears of
    // the frames in table order.
    _IRQL_requires_(DISPATCH_LEVEL)
    static VOID feedRunning(_In_reads_(count) OstrelSecondaryStream* const* entries, _In_ ULONG count,
                            _Inout_ ULONG* dmaBuffer, _In_ ULONG channels, _In_ ULONG frames);

    BOOLEAN inUse() const { return progress_ != nullptr; }
    const OstrelStreamFeeder* feeder() const { return feeder_; }
    const StreamId& id() const { return id_; }
    ULONG blockAlign() const { return blockAlign_; }
    ULONG firstChannel() const { return firstChannel_; }
    PUCHAR start() const { return start_; }
    PUCHAR end() const { return end_; }
    PUCHAR position() const { return position_; }

protected:
    // What the DPC reads per buffer, together at the object's start.
    IStreamProgress* progress_ = nullptr;
    // The feeder's run mover for the stream's direction and channel count,
    // chosen by init: one plain call per run on the DPC path.
    feeding::FrameMover mover_ = nullptr;
    // The column mover of the stream's format and channel count, or null.
    feeding::ColumnMover column_ = nullptr;
    PUCHAR position_ = nullptr;
    PUCHAR end_ = nullptr;
    PUCHAR start_ = nullptr;
    ULONG firstChannel_ = 0;
    ULONG frameBytes_ = 0;  // stream-buffer bytes the feeder moves per frame
    ULONG channelCount_ = 0;

    const OstrelStreamFeeder* feeder_ = nullptr;
    OstrelStreamFeederS32_LE s32_;
    OstrelStreamFeederS24_LE s24_;
    OstrelStreamFeederS16_LE s16_;
    StreamId id_ = {};
    ULONG isPlayback_ = 0;
    IOstrelCard* card_ = nullptr;  // not referenced: the card owns this object
    ULONG blockAlign_ = 0;

private:
    // feedChecked's runs when the stream buffer ends inside the DMA buffer:
    // up to its end, then from its start again.
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID feedAcrossEnd(_Inout_ ULONG* dmaBuffer, _In_ ULONG channels, _In_ ULONG frames);
    // The Members streams (four mono or two stereo) that cover one column
    // with group[0] at its first word, entries its place in the table: TRUE
    // with group filled when they all run.
    template <ULONG Members>
    static BOOLEAN columnGroup(_In_reads_(count) OstrelSecondaryStream* const* entries, _In_ ULONG count,
                               _Inout_ OstrelSecondaryStream** group);
    template <ULONG Members>
    _IRQL_requires_(DISPATCH_LEVEL)
    static VOID feedColumn(_In_reads_(Members) OstrelSecondaryStream* const* group, _Inout_ ULONG* dmaBuffer,
                           _In_ ULONG channels, _In_ ULONG frames);
    _IRQL_requires_(DISPATCH_LEVEL)
    static VOID feedColumnAcrossEnd(_In_reads_(members) OstrelSecondaryStream* const* group, _In_ ULONG members,
                                    _Inout_ ULONG* dmaBuffer, _In_ ULONG channels, _In_ ULONG frames);
};

// DMA buffer to stream buffer.
class OstrelCaptureStream final : public OstrelSecondaryStream {
public:
    ULONG move(ULONG* dmaWords, PUCHAR position) override
    {
        return feeder_->transferCapture(dmaWords, position, id_.channelCount);
    }
};

// Stream buffer to DMA buffer.
class OstrelPlaybackStream final : public OstrelSecondaryStream {
public:
    ULONG move(ULONG* dmaWords, PUCHAR position) override
    {
        return feeder_->transferPlayback(position, dmaWords, id_.channelCount);
    }
};
