#include "ostrel_secondary_stream.h"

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
    start_ = end_ = position_ = nullptr;
}

_Use_decl_annotations_
VOID OstrelSecondaryStream::feed(ULONG* dmaBuffer, ULONG words, ULONG channels, ULONG frames)
{
    if (words == 0 || channels == 0 || frames == 0 || !progress_)
        return;
    // Never past the DMA buffer, whatever the caller's L.
    if (ULONG64(frames) * channels > words)
        frames = words / channels;

    ULONG* dma = dmaBuffer + firstChannel_;
    ULONG left = frames;
    while (left) {
        // Frames up to the stream buffer's end, moved in one run (the
        // division only when the buffer's end falls inside this DMA buffer).
        const ULONG room = ULONG(end_ - position_);
        ULONG run = left;
        if (ULONG64(left) * frameBytes_ > room)
            run = room / frameBytes_;
        moveFrames(dma, channels, position_, run);
        dma += run * channels;
        position_ += run * frameBytes_;
        if (position_ >= end_)
            position_ = start_;
        left -= run;
    }
    // The buffer's frames are all moved: the stream hears of them at once.
    progress_->onFramesMoved(frames);
}
