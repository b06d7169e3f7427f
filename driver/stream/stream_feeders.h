// The stream feeders: the sample conversions between the card's DMA frames
// (C little-endian 32-bit words per frame, a sample most-significant-bit
// first in its word) and a stream's buffer in the stream's format. They are
// stateless; each moves the stream's own channel count (1 or 2 on the
// working models), so a one-channel stream never touches its neighbour's
// word and never writes past its own frame.
#pragma once

#include <wdm.h>

#include <cstring>

class OstrelStreamFeeder {
public:
    // One frame: channels samples between consecutive DMA words and the
    // stream buffer; the stream-buffer bytes consumed or produced.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual ULONG transferCapture(_In_ const ULONG* dmaWords, _Out_ PUCHAR stream, _In_ ULONG channels) const = 0;
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual ULONG transferPlayback(_In_ const UCHAR* stream, _Out_ ULONG* dmaWords, _In_ ULONG channels) const = 0;
    // frames frames at once: the DMA frames stride words apart, the
    // stream's frames back to back. The DMA completion path moves a DMA
    // buffer's worth this way, one call per run up to the buffer's end.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual VOID captureFrames(_In_ const ULONG* dmaWords, _In_ ULONG stride, _Out_ PUCHAR stream, _In_ ULONG frames,
                               _In_ ULONG channels) const = 0;
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual VOID playbackFrames(_In_ const UCHAR* stream, _Out_ ULONG* dmaWords, _In_ ULONG stride, _In_ ULONG frames,
                                _In_ ULONG channels) const = 0;
    // Bytes of one sample in the stream buffer.
    virtual ULONG sampleBytes() const = 0;

protected:
    ~OstrelStreamFeeder() = default;  // embedded in their secondary stream
};

namespace feeding {

// Conv gives Sample (the stream's sample type), toStream(word) and toDma(sample).
template <class Conv>
class Feeder : public OstrelStreamFeeder {
    using Sample = typename Conv::Sample;

    template <ULONG Channels>
    static VOID captureLoop(const ULONG* dma, ULONG stride, PUCHAR stream, ULONG frames, ULONG channels)
    {
        const ULONG n = Channels ? Channels : channels;
        for (ULONG f = 0; f < frames; ++f, dma += stride)
            for (ULONG c = 0; c < n; ++c, stream += sizeof(Sample)) {
                const Sample sample = Conv::toStream(dma[c]);
                std::memcpy(stream, &sample, sizeof sample);
            }
    }

    template <ULONG Channels>
    static VOID playbackLoop(const UCHAR* stream, ULONG* dma, ULONG stride, ULONG frames, ULONG channels)
    {
        const ULONG n = Channels ? Channels : channels;
        for (ULONG f = 0; f < frames; ++f, dma += stride)
            for (ULONG c = 0; c < n; ++c, stream += sizeof(Sample)) {
                Sample sample;
                std::memcpy(&sample, stream, sizeof sample);
                dma[c] = Conv::toDma(sample);
            }
    }

public:
    ULONG transferCapture(const ULONG* dmaWords, PUCHAR stream, ULONG channels) const override
    {
        captureLoop<0>(dmaWords, 0, stream, 1, channels);
        return channels * sizeof(Sample);
    }
    ULONG transferPlayback(const UCHAR* stream, ULONG* dmaWords, ULONG channels) const override
    {
        playbackLoop<0>(stream, dmaWords, 0, 1, channels);
        return channels * sizeof(Sample);
    }
    VOID captureFrames(const ULONG* dmaWords, ULONG stride, PUCHAR stream, ULONG frames, ULONG channels) const override
    {
        switch (channels) {
        case 1: captureLoop<1>(dmaWords, stride, stream, frames, 1); break;
        case 2: captureLoop<2>(dmaWords, stride, stream, frames, 2); break;
        default: captureLoop<0>(dmaWords, stride, stream, frames, channels); break;
        }
    }
    VOID playbackFrames(const UCHAR* stream, ULONG* dmaWords, ULONG stride, ULONG frames, ULONG channels) const override
    {
        switch (channels) {
        case 1: playbackLoop<1>(stream, dmaWords, stride, frames, 1); break;
        case 2: playbackLoop<2>(stream, dmaWords, stride, frames, 2); break;
        default: playbackLoop<0>(stream, dmaWords, stride, frames, channels); break;
        }
    }
    ULONG sampleBytes() const override { return sizeof(Sample); }
};

struct S32 {
    using Sample = ULONG;
    static ULONG toStream(ULONG word) { return word; }
    static ULONG toDma(ULONG sample) { return sample; }
};

// 24 valid bits in a 32-bit container: the low byte is not audio.
struct S24 {
    using Sample = ULONG;
    static ULONG toStream(ULONG word) { return word & 0xFFFFFF00u; }
    static ULONG toDma(ULONG sample) { return sample & 0xFFFFFF00u; }
};

struct S16 {
    using Sample = USHORT;
    static USHORT toStream(ULONG word) { return USHORT(word >> 16); }
    static ULONG toDma(USHORT sample) { return ULONG(sample) << 16; }
};

}  // namespace feeding

class OstrelStreamFeederS32_LE final : public feeding::Feeder<feeding::S32> {};
class OstrelStreamFeederS24_LE final : public feeding::Feeder<feeding::S24> {};
class OstrelStreamFeederS16_LE final : public feeding::Feeder<feeding::S16> {};
