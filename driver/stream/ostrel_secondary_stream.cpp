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
    mover_ = feeder->frameMover(!id.isPlayback, id.channelCount);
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
    start_ = end_ = position_ = nullptr;
}

_Use_decl_annotations_
VOID OstrelSecondaryStream::feed(ULONG* dmaBuffer, ULONG words, ULONG channels, ULONG frames)
{
    if (words == 0 || channels == 0 || frames == 0)
        return;
    // Never past the DMA buffer, whatever the caller's L.
    if (ULONG64(frames) * channels > words)
        frames = words / channels;
    if (frames)
        feedChecked(dmaBuffer, channels, frames);
}
