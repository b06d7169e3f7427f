// The stream feeders: the sample conversions between the card's DMA frames
// (C little-endian 32-bit words per frame, a sample most-significant-bit
// first in its word) and a stream's buffer in the stream's format. They are
// stateless; each moves the stream's own channel count (1 or 2 on the
// working models), so a one-channel stream never touches its neighbour's
// word and never writes past its own frame.
#pragma once

#include <wdm.h>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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
    static VOID captureLoop(const ULONG* __restrict dma, ULONG stride, PUCHAR __restrict stream, ULONG frames,
                            ULONG channels)
    {
        const ULONG n = Channels ? Channels : channels;
        for (ULONG f = 0; f < frames; ++f, dma += stride)
            for (ULONG c = 0; c < n; ++c, stream += sizeof(Sample)) {
                const Sample sample = Conv::toStream(dma[c]);
                std::memcpy(stream, &sample, sizeof sample);
            }
    }

    template <ULONG Channels>
    static VOID playbackLoop(const UCHAR* __restrict stream, ULONG* __restrict dma, ULONG stride, ULONG frames,
                             ULONG channels)
    {
        const ULONG n = Channels ? Channels : channels;
        for (ULONG f = 0; f < frames; ++f, dma += stride)
            for (ULONG c = 0; c < n; ++c, stream += sizeof(Sample)) {
                Sample sample;
                std::memcpy(&sample, stream, sizeof sample);
                dma[c] = Conv::toDma(sample);
            }
    }

#if defined(__SSE2__) || defined(_M_X64)
    // Stereo with 128-bit registers: each DMA frame's two words are one
    // 64-bit load or store (never a word of another channel), the stream's
    // frames 16 bytes at a time; the frames left over go word by word.
    static VOID captureStereo(const ULONG* __restrict dma, ULONG stride, PUCHAR __restrict stream, ULONG frames)
    {
        ULONG f = 0;
        if constexpr (sizeof(Sample) == 2) {
            for (; f + 4 <= frames; f += 4, dma += 4 * stride, stream += 16) {
                __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dma)),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dma + stride)));
                __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dma + 2 * stride)),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dma + 3 * stride)));
                // The high halves, sign-extended so that the signed pack keeps their bits.
                __m128i v = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stream), v);
            }
        } else {
            const __m128i mask = _mm_set1_epi32(int(Conv::kMask));
            for (; f + 2 <= frames; f += 2, dma += 2 * stride, stream += 16) {
                __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dma)),
                                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dma + stride)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stream), _mm_and_si128(v, mask));
            }
        }
        captureLoop<2>(dma, stride, stream, frames - f, 2);
    }

    static VOID playbackStereo(const UCHAR* __restrict stream, ULONG* __restrict dma, ULONG stride, ULONG frames)
    {
        ULONG f = 0;
        if constexpr (sizeof(Sample) == 2) {
            const __m128i zero = _mm_setzero_si128();
            for (; f + 4 <= frames; f += 4, dma += 4 * stride, stream += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stream));
                __m128i lo = _mm_unpacklo_epi16(zero, v);  // each sample in bits 16 to 31
                __m128i hi = _mm_unpackhi_epi16(zero, v);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dma), lo);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dma + stride), _mm_unpackhi_epi64(lo, lo));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dma + 2 * stride), hi);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dma + 3 * stride), _mm_unpackhi_epi64(hi, hi));
            }
        } else {
            const __m128i mask = _mm_set1_epi32(int(Conv::kMask));
            for (; f + 2 <= frames; f += 2, dma += 2 * stride, stream += 16) {
                __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stream)), mask);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dma), v);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dma + stride), _mm_unpackhi_epi64(v, v));
            }
        }
        playbackLoop<2>(stream, dma, stride, frames - f, 2);
    }
#else
    static VOID captureStereo(const ULONG* dma, ULONG stride, PUCHAR stream, ULONG frames)
    {
        captureLoop<2>(dma, stride, stream, frames, 2);
    }
    static VOID playbackStereo(const UCHAR* stream, ULONG* dma, ULONG stride, ULONG frames)
    {
        playbackLoop<2>(stream, dma, stride, frames, 2);
    }
#endif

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
        case 2: captureStereo(dmaWords, stride, stream, frames); break;
        default: captureLoop<0>(dmaWords, stride, stream, frames, channels); break;
        }
    }
    VOID playbackFrames(const UCHAR* stream, ULONG* dmaWords, ULONG stride, ULONG frames, ULONG channels) const override
    {
        switch (channels) {
        case 1: playbackLoop<1>(stream, dmaWords, stride, frames, 1); break;
        case 2: playbackStereo(stream, dmaWords, stride, frames); break;
        default: playbackLoop<0>(stream, dmaWords, stride, frames, channels); break;
        }
    }
    ULONG sampleBytes() const override { return sizeof(Sample); }
};

struct S32 {
    using Sample = ULONG;
    static constexpr ULONG kMask = 0xFFFFFFFFu;
    static ULONG toStream(ULONG word) { return word; }
    static ULONG toDma(ULONG sample) { return sample; }
};

// 24 valid bits in a 32-bit container: the low byte is not audio.
struct S24 {
    using Sample = ULONG;
    static constexpr ULONG kMask = 0xFFFFFF00u;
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
