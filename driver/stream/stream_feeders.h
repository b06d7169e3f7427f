// The stream feeders: the sample conversions between the card's DMA frames
// (C little-endian 32-bit words per frame, a sample most-significant-bit
// first in its word) and a stream's buffer in the stream's format. They are
// stateless; each moves the stream's own channel count (1 or 2 on the
// working models), so a one-channel stream never touches its neighbour's
// word and never writes past its own frame.
//
// Besides the one-frame operations, each feeder hands out the run mover of
// a direction and channel count (frameMover): a plain function, chosen once
// when a stream is set up, that the DMA completion path calls once per run
// without a virtual call or a switch per buffer.
#pragma once

#include <wdm.h>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define OSTREL_FEEDERS_SSE2 1
#endif

namespace feeding {

// frames frames between the DMA frames at dmaWords (stride words apart,
// starting at the stream's first channel) and the stream's frames back to
// back at stream, channels samples each; which way depends on the mover.
using FrameMover = VOID (*)(ULONG* dmaWords, ULONG stride, PUCHAR stream, ULONG frames, ULONG channels);
// frames frames of one column of the DMA frames, the four words starting
// at dmaWords (a multiple of four words from the frame's start, stride a
// multiple of four), and the streams that cover it together: four mono
// streams (streams[0] on the column's first word) or two stereo streams, each
// at its own position. One 16-byte load or store per DMA frame serves them
// all, where each stream alone would need one per frame.
using ColumnMover = VOID (*)(ULONG* dmaWords, ULONG stride, const PUCHAR* streams, ULONG frames);

}  // namespace feeding

class OstrelStreamFeeder {
public:
    // One frame: channels samples between consecutive DMA words and the
    // stream buffer; the stream-buffer bytes consumed or produced.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual ULONG transferCapture(_In_ const ULONG* dmaWords, _Out_ PUCHAR stream, _In_ ULONG channels) const = 0;
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual ULONG transferPlayback(_In_ const UCHAR* stream, _Out_ ULONG* dmaWords, _In_ ULONG channels) const = 0;
    // frames frames at once: the DMA frames stride words apart, the
    // stream's frames back to back.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual VOID captureFrames(_In_ const ULONG* dmaWords, _In_ ULONG stride, _Out_ PUCHAR stream, _In_ ULONG frames,
                               _In_ ULONG channels) const = 0;
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual VOID playbackFrames(_In_ const UCHAR* stream, _Out_ ULONG* dmaWords, _In_ ULONG stride, _In_ ULONG frames,
                                _In_ ULONG channels) const = 0;
    // The run mover of captureFrames (capture TRUE) or playbackFrames for
    // streams of channels channels: the same results, without the virtual
    // call and the choice of the channel count.
    virtual feeding::FrameMover frameMover(_In_ BOOLEAN capture, _In_ ULONG channels) const = 0;
    // The column mover for streams of channels channels (1 or 2), null when
    // there is none (other channel counts, or no 128-bit registers).
    virtual feeding::ColumnMover columnMover(_In_ BOOLEAN capture, _In_ ULONG channels) const = 0;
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

#ifdef OSTREL_FEEDERS_SSE2
    static __m128i loadWord(const ULONG* word) { return _mm_cvtsi32_si128(int(*word)); }
    static __m128i loadPair(const ULONG* words) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words)); }
    static VOID storePair(ULONG* words, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(words), v); }
    // The 32-bit samples' bits (nothing to clear for 32-bit streams).
    static __m128i masked(__m128i v)
    {
        if constexpr (Conv::kMask == 0xFFFFFFFFu)
            return v;
        else
            return _mm_and_si128(v, _mm_set1_epi32(int(Conv::kMask)));
    }
    // The two words of one frame and of another in one register, and the
    // high half stored straight from it (no shuffle to the low half); the
    // 64-bit halves go through the single-precision forms, which take any
    // address.
    static __m128i loadTwoPairs(const ULONG* first, const ULONG* second)
    {
        return _mm_castps_si128(
            _mm_loadh_pi(_mm_castsi128_ps(loadPair(first)), reinterpret_cast<const __m64*>(second)));
    }
    static VOID storeHighPair(ULONG* words, __m128i v)
    {
        _mm_storeh_pi(reinterpret_cast<__m64*>(words), _mm_castsi128_ps(v));
    }
    // The words of four DMA frames, one each, in one register.
    static __m128i gatherFour(const ULONG* dma, ULONG stride)
    {
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(loadWord(dma), loadWord(dma + stride)),
                                  _mm_unpacklo_epi32(loadWord(dma + 2 * stride), loadWord(dma + 3 * stride)));
    }
    // Eight words in bits 16 to 31 as eight 16-bit samples: the high halves,
    // sign-extended so that the signed pack keeps their bits.
    static __m128i highHalves(__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); }

    // Stereo with 128-bit registers: each DMA frame's two words are one
    // 64-bit load or store (never a word of another channel), the stream's
    // frames 16 bytes at a time; the frames left over go word by word.
    static VOID captureStereo(const ULONG* __restrict dma, ULONG stride, PUCHAR __restrict stream, ULONG frames)
    {
        ULONG f = 0;
        if constexpr (sizeof(Sample) == 2) {
            for (; f + 4 <= frames; f += 4, dma += 4 * stride, stream += 16) {
                __m128i a = loadTwoPairs(dma, dma + stride);
                __m128i b = loadTwoPairs(dma + 2 * stride, dma + 3 * stride);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stream), highHalves(a, b));
            }
        } else {
            for (; f + 4 <= frames; f += 4, dma += 4 * stride, stream += 32) {
                __m128i a = loadTwoPairs(dma, dma + stride);
                __m128i b = loadTwoPairs(dma + 2 * stride, dma + 3 * stride);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stream), masked(a));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stream + 16), masked(b));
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
                storePair(dma, lo);
                storeHighPair(dma + stride, lo);
                storePair(dma + 2 * stride, hi);
                storeHighPair(dma + 3 * stride, hi);
            }
        } else {
            for (; f + 4 <= frames; f += 4, dma += 4 * stride, stream += 32) {
                __m128i a = masked(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stream)));
                __m128i b = masked(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stream + 16)));
                storePair(dma, a);
                storeHighPair(dma + stride, a);
                storePair(dma + 2 * stride, b);
                storeHighPair(dma + 3 * stride, b);
            }
        }
        playbackLoop<2>(stream, dma, stride, frames - f, 2);
    }

    // Mono: one 32-bit load per DMA frame, gathered into registers so that
    // the stream's samples are stored 16 bytes at a time.
    static VOID captureMono(const ULONG* __restrict dma, ULONG stride, PUCHAR __restrict stream, ULONG frames)
    {
        ULONG f = 0;
        if constexpr (sizeof(Sample) == 2) {
            for (; f + 8 <= frames; f += 8, dma += 8 * stride, stream += 16) {
                __m128i a = gatherFour(dma, stride);
                __m128i b = gatherFour(dma + 4 * stride, stride);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stream), highHalves(a, b));
            }
        } else {
            for (; f + 4 <= frames; f += 4, dma += 4 * stride, stream += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stream), masked(gatherFour(dma, stride)));
        }
        captureLoop<1>(dma, stride, stream, frames - f, 1);
    }

    // Four samples of the stream as four DMA words, and back.
    static __m128i toDmaWords(const UCHAR* stream)
    {
        if constexpr (sizeof(Sample) == 2)
            return _mm_unpacklo_epi16(_mm_setzero_si128(), loadPair(reinterpret_cast<const ULONG*>(stream)));
        else
            return masked(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stream)));
    }
    static VOID fromDmaWords(PUCHAR stream, __m128i words)
    {
        if constexpr (sizeof(Sample) == 2) {
            storePair(reinterpret_cast<ULONG*>(stream), highHalves(words, words));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(stream), masked(words));
        }
    }
    // The 4 x 4 transposition of 32-bit words (its own inverse).
    static VOID transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
    {
        const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
        const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
        a = _mm_unpacklo_epi64(ab0, cd0);
        b = _mm_unpackhi_epi64(ab0, cd0);
        c = _mm_unpacklo_epi64(ab1, cd1);
        d = _mm_unpackhi_epi64(ab1, cd1);
    }
    static __m128i loadColumn(const ULONG* words) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words)); }
    static VOID storeColumn(ULONG* words, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(words), v); }

    // Four mono streams, four frames at a time: the frames' columns are the
    // transposition of the streams' four samples. The stream pointers are
    // taken into registers first: a store through one could otherwise be
    // taken for a change of the array.
    static VOID captureColumnMono(ULONG* dma, ULONG stride, const PUCHAR* streams, ULONG frames)
    {
        PUCHAR __restrict s0 = streams[0];
        PUCHAR __restrict s1 = streams[1];
        PUCHAR __restrict s2 = streams[2];
        PUCHAR __restrict s3 = streams[3];
        ULONG f = 0;
        if constexpr (sizeof(Sample) == 2) {
            // Eight frames: each column's high halves packed to 16 bits,
            // then the 8 x 4 transposition of the samples themselves.
            for (; f + 8 <= frames; f += 8, dma += 8 * stride) {
                const __m128i f01 = highHalves(loadColumn(dma), loadColumn(dma + stride));
                const __m128i f23 = highHalves(loadColumn(dma + 2 * stride), loadColumn(dma + 3 * stride));
                const __m128i f45 = highHalves(loadColumn(dma + 4 * stride), loadColumn(dma + 5 * stride));
                const __m128i f67 = highHalves(loadColumn(dma + 6 * stride), loadColumn(dma + 7 * stride));
                // Frames 0 to 3 of streams 0 and 1, of 2 and 3; then frames 4 to 7.
                const __m128i lo03 = _mm_unpacklo_epi16(f01, f23), hi03 = _mm_unpackhi_epi16(f01, f23);
                const __m128i lo47 = _mm_unpacklo_epi16(f45, f67), hi47 = _mm_unpackhi_epi16(f45, f67);
                const __m128i s01a = _mm_unpacklo_epi16(lo03, hi03), s23a = _mm_unpackhi_epi16(lo03, hi03);
                const __m128i s01b = _mm_unpacklo_epi16(lo47, hi47), s23b = _mm_unpackhi_epi16(lo47, hi47);
                const ULONG at = f * sizeof(Sample);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s0 + at), _mm_unpacklo_epi64(s01a, s01b));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s1 + at), _mm_unpackhi_epi64(s01a, s01b));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s2 + at), _mm_unpacklo_epi64(s23a, s23b));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s3 + at), _mm_unpackhi_epi64(s23a, s23b));
            }
        }
        for (; f + 4 <= frames; f += 4, dma += 4 * stride) {
            __m128i a = loadColumn(dma), b = loadColumn(dma + stride);
            __m128i c = loadColumn(dma + 2 * stride), d = loadColumn(dma + 3 * stride);
            transpose(a, b, c, d);
            const ULONG at = f * sizeof(Sample);
            fromDmaWords(s0 + at, a);
            fromDmaWords(s1 + at, b);
            fromDmaWords(s2 + at, c);
            fromDmaWords(s3 + at, d);
        }
        const ULONG at = f * sizeof(Sample);
        captureMono(dma, stride, s0 + at, frames - f);
        captureMono(dma + 1, stride, s1 + at, frames - f);
        captureMono(dma + 2, stride, s2 + at, frames - f);
        captureMono(dma + 3, stride, s3 + at, frames - f);
    }
    static VOID playbackColumnMono(ULONG* dma, ULONG stride, const PUCHAR* streams, ULONG frames)
    {
        const UCHAR* __restrict s0 = streams[0];
        const UCHAR* __restrict s1 = streams[1];
        const UCHAR* __restrict s2 = streams[2];
        const UCHAR* __restrict s3 = streams[3];
        ULONG f = 0;
        if constexpr (sizeof(Sample) == 2) {
            // Eight frames: the samples interleaved stream by stream while
            // 16 bits wide, then each placed in its word's high half.
            const __m128i zero = _mm_setzero_si128();
            for (; f + 8 <= frames; f += 8, dma += 8 * stride) {
                const ULONG at = f * sizeof(Sample);
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + at));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + at));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + at));
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s3 + at));
                const __m128i ab03 = _mm_unpacklo_epi16(a, b), ab47 = _mm_unpackhi_epi16(a, b);
                const __m128i cd03 = _mm_unpacklo_epi16(c, d), cd47 = _mm_unpackhi_epi16(c, d);
                // Two frames' four samples each, in frame order.
                const __m128i f01 = _mm_unpacklo_epi32(ab03, cd03), f23 = _mm_unpackhi_epi32(ab03, cd03);
                const __m128i f45 = _mm_unpacklo_epi32(ab47, cd47), f67 = _mm_unpackhi_epi32(ab47, cd47);
                storeColumn(dma, _mm_unpacklo_epi16(zero, f01));
                storeColumn(dma + stride, _mm_unpackhi_epi16(zero, f01));
                storeColumn(dma + 2 * stride, _mm_unpacklo_epi16(zero, f23));
                storeColumn(dma + 3 * stride, _mm_unpackhi_epi16(zero, f23));
                storeColumn(dma + 4 * stride, _mm_unpacklo_epi16(zero, f45));
                storeColumn(dma + 5 * stride, _mm_unpackhi_epi16(zero, f45));
                storeColumn(dma + 6 * stride, _mm_unpacklo_epi16(zero, f67));
                storeColumn(dma + 7 * stride, _mm_unpackhi_epi16(zero, f67));
            }
        }
        for (; f + 4 <= frames; f += 4, dma += 4 * stride) {
            const ULONG at = f * sizeof(Sample);
            __m128i a = toDmaWords(s0 + at), b = toDmaWords(s1 + at);
            __m128i c = toDmaWords(s2 + at), d = toDmaWords(s3 + at);
            transpose(a, b, c, d);
            storeColumn(dma, a);
            storeColumn(dma + stride, b);
            storeColumn(dma + 2 * stride, c);
            storeColumn(dma + 3 * stride, d);
        }
        const ULONG at = f * sizeof(Sample);
        playbackMono(s0 + at, dma, stride, frames - f);
        playbackMono(s1 + at, dma + 1, stride, frames - f);
        playbackMono(s2 + at, dma + 2, stride, frames - f);
        playbackMono(s3 + at, dma + 3, stride, frames - f);
    }
    // Two stereo streams, two frames at a time: each frame's column is the
    // first stream's frame beside the second's.
    static VOID captureColumnStereo(ULONG* dma, ULONG stride, const PUCHAR* streams, ULONG frames)
    {
        PUCHAR __restrict s0 = streams[0];
        PUCHAR __restrict s1 = streams[1];
        ULONG f = 0;
        for (; f + 2 <= frames; f += 2, dma += 2 * stride) {
            const __m128i a = loadColumn(dma), b = loadColumn(dma + stride);
            const ULONG at = 2 * f * sizeof(Sample);
            fromDmaWords(s0 + at, _mm_unpacklo_epi64(a, b));
            fromDmaWords(s1 + at, _mm_unpackhi_epi64(a, b));
        }
        const ULONG at = 2 * f * sizeof(Sample);
        captureStereo(dma, stride, s0 + at, frames - f);
        captureStereo(dma + 2, stride, s1 + at, frames - f);
    }
    static VOID playbackColumnStereo(ULONG* dma, ULONG stride, const PUCHAR* streams, ULONG frames)
    {
        const UCHAR* __restrict s0 = streams[0];
        const UCHAR* __restrict s1 = streams[1];
        ULONG f = 0;
        for (; f + 2 <= frames; f += 2, dma += 2 * stride) {
            const ULONG at = 2 * f * sizeof(Sample);
            const __m128i a = toDmaWords(s0 + at), b = toDmaWords(s1 + at);
            storeColumn(dma, _mm_unpacklo_epi64(a, b));
            storeColumn(dma + stride, _mm_unpackhi_epi64(a, b));
        }
        const ULONG at = 2 * f * sizeof(Sample);
        playbackStereo(s0 + at, dma, stride, frames - f);
        playbackStereo(s1 + at, dma + 2, stride, frames - f);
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
    static VOID captureMono(const ULONG* dma, ULONG stride, PUCHAR stream, ULONG frames)
    {
        captureLoop<1>(dma, stride, stream, frames, 1);
    }
#endif

    // Mono playback: the stream's samples read four at a time, one 32-bit
    // store per DMA frame (a store per frame is what the strided words need
    // anyway; vector registers would only add the extractions).
    static VOID playbackMono(const UCHAR* __restrict stream, ULONG* __restrict dma, ULONG stride, ULONG frames)
    {
        ULONG f = 0;
        for (; f + 4 <= frames; f += 4, dma += 4 * stride, stream += 4 * sizeof(Sample)) {
            Sample s[4];
            std::memcpy(s, stream, sizeof s);
            dma[0] = Conv::toDma(s[0]);
            dma[stride] = Conv::toDma(s[1]);
            dma[2 * stride] = Conv::toDma(s[2]);
            dma[3 * stride] = Conv::toDma(s[3]);
        }
        playbackLoop<1>(stream, dma, stride, frames - f, 1);
    }

    // The movers, in the one shape every run takes (Channels 0: any count).
    template <ULONG Channels>
    static VOID captureRun(ULONG* dma, ULONG stride, PUCHAR stream, ULONG frames, ULONG channels)
    {
        if constexpr (Channels == 1)
            captureMono(dma, stride, stream, frames);
        else if constexpr (Channels == 2)
            captureStereo(dma, stride, stream, frames);
        else
            captureLoop<0>(dma, stride, stream, frames, channels);
    }
    template <ULONG Channels>
    static VOID playbackRun(ULONG* dma, ULONG stride, PUCHAR stream, ULONG frames, ULONG channels)
    {
        if constexpr (Channels == 1)
            playbackMono(stream, dma, stride, frames);
        else if constexpr (Channels == 2)
            playbackStereo(stream, dma, stride, frames);
        else
            playbackLoop<0>(stream, dma, stride, frames, channels);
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
        frameMover(TRUE, channels)(const_cast<ULONG*>(dmaWords), stride, stream, frames, channels);
    }
    VOID playbackFrames(const UCHAR* stream, ULONG* dmaWords, ULONG stride, ULONG frames, ULONG channels) const override
    {
        frameMover(FALSE, channels)(dmaWords, stride, const_cast<PUCHAR>(stream), frames, channels);
    }
    FrameMover frameMover(BOOLEAN capture, ULONG channels) const override
    {
        switch (channels) {
        case 1: return capture ? &captureRun<1> : &playbackRun<1>;
        case 2: return capture ? &captureRun<2> : &playbackRun<2>;
        default: return capture ? &captureRun<0> : &playbackRun<0>;
        }
    }
    ColumnMover columnMover(BOOLEAN capture, ULONG channels) const override
    {
#ifdef OSTREL_FEEDERS_SSE2
        switch (channels) {
        case 1: return capture ? &captureColumnMono : &playbackColumnMono;
        case 2: return capture ? &captureColumnStereo : &playbackColumnStereo;
        default: return nullptr;
        }
#else
        (void)capture;
        (void)channels;
        return nullptr;
#endif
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
