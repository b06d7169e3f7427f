// The DPC path per finished DMA buffer: the card's onPlaybackTransfer and
// onCaptureTransfer feeding its running streams, on a started simulated
// K1 (1, 2 and 4 streams: Wave1, Wave2, then both directions) and on the
// 64-channel model (64 mono streams of a direction), at L = 8, 16 and 96
// frames per buffer, next to a memcpy of the same stream bytes. The
// counter ns/frame/stream is the time of one buffer divided by L times the
// streams fed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "card_rig.h"
#include "stream/stream_progress.h"
#include "test_stream.h"

namespace {

// What a WaveRT stream's progress does (stream/stream_progress.h, the
// arithmetic of OstrelMiniportWaveRTStream): the position, the bytes since
// the last notification and the check against the interval, a run of
// frames per call; an event is registered, setting it costs nothing here.
class WaveProgress : public IStreamProgress {
public:
    explicit WaveProgress(ULONG blockAlign) : blockAlign_(blockAlign) {}
    VOID onFrameMoved() override
    {
        if (!counting)
            return;
        Events events;
        stream_progress::frameMoved(position_, sinceNotification_, blockAlign_, interval_, events);
    }
    VOID onFramesMoved(ULONG frames) override
    {
        if (!counting)
            return;
        Events events;
        stream_progress::framesMoved(position_, sinceNotification_, blockAlign_, interval_, frames, events);
    }
    ULONG position() const { return position_; }
    bool counting = true;  // false: the call alone, to see the feeding's own share

private:
    struct Events {
        BOOLEAN any() const { return TRUE; }
        BOOLEAN signal() const { return TRUE; }
    };
    ULONG blockAlign_;
    volatile ULONG position_ = 0;
    volatile ULONG sinceNotification_ = 0;
    ULONG interval_ = 48000;
};

// Frames of each stream's buffer (100 ms at 48 kHz).
constexpr size_t kStreamFrames = 4800;

// Whole pages, as the driver's DMA buffers and a WaveRT stream's buffer
// are: the buffers' places relative to each other (which decide whether a
// load waits on a store to an address 4 KiB apart) do not depend on the
// rest of the heap, so the figures do not move with an unrelated change.
struct PageFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T[], PageFree> pages(size_t count, T fill)
{
    const size_t bytes = (count * sizeof(T) + 4095) / 4096 * 4096;
    std::unique_ptr<T[], PageFree> p(static_cast<T*>(std::aligned_alloc(4096, bytes)));
    for (size_t i = 0; i < count; ++i)
        p[i] = fill;
    return p;
}

struct Stream {
    Stream(bool playback, ULONG endpoint, unsigned bits, unsigned channels)
        : test(playback, endpoint, bits, channels, 48000, ULONG(kStreamFrames)),
          memory(pages<UCHAR>(test.memory.size(), 0x5A)),
          progress(test.blockAlign())
    {
        test.buffer.address = memory.get();
    }
    rig::TestStream test;
    std::unique_ptr<UCHAR[], PageFree> memory;
    WaveProgress progress;
};

class Bench {
public:
    Bench(bool madi, ULONG latency) : rig_(madi ? rig::madiConfig() : rig::k1Config())
    {
        if (rig_.start() != STATUS_SUCCESS || rig_.card()->setHwLatency(LONG(latency)) != STATUS_SUCCESS)
            return;
        C = rig_.card()->channelsPerDirection();
        L = latency;
        words = C * L;
        dma = pages<ULONG>(words, 0x12345678u);
        ok = true;
    }
    ~Bench()
    {
        for (auto& s : streams) {
            rig_.card()->stopStream(&s->test.id);
            rig_.card()->closeStream(&s->test.id);
        }
    }
    bool add(bool playback, ULONG endpoint, unsigned bits, unsigned channels, bool counting = true)
    {
        auto s = std::make_unique<Stream>(playback, endpoint, bits, channels);
        s->progress.counting = counting;
        OstrelCard* card = rig_.card();
        if (card->openStream(&s->test.id, &s->progress, &s->test.buffer, &s->test.format) != STATUS_SUCCESS ||
            card->startStream(&s->test.id) != STATUS_SUCCESS)
            return false;
        bytesPerBuffer += L * s->test.blockAlign();
        streams.push_back(std::move(s));
        return true;
    }
    OstrelCard* card() { return rig_.card(); }

    rig::LayerScope layer;
    bool ok = false;
    ULONG C = 0, L = 0;
    ULONG words = 0;
    std::unique_ptr<ULONG[], PageFree> dma;
    std::vector<std::unique_ptr<Stream>> streams;
    size_t bytesPerBuffer = 0;

private:
    rig::CardRig rig_;
};

void perFrameAndStream(benchmark::State& state, size_t frameStreams)
{
    state.counters["ns/frame/stream"] = benchmark::Counter(
        double(frameStreams), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// K1: 1 stream (Wave1 playback), 2 (both playback endpoints) or 4 (both
// endpoints each way: one playback and one capture buffer per iteration).
void K1Feeding(benchmark::State& state)
{
    const ULONG streams = ULONG(state.range(0));
    const ULONG latency = ULONG(state.range(1));
    const unsigned bits = unsigned(state.range(2));
    const bool counting = state.range(3) != 0;
    Bench b(false, latency);
    bool ok = b.ok;
    for (ULONG i = 0; ok && i < streams; ++i)
        ok = b.add(i < 2, i % 2, bits, 2, counting);
    if (!ok) {
        state.SkipWithError("the card or a stream did not start");
        return;
    }
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (auto _ : state) {
        b.card()->onPlaybackTransfer(b.dma.get(), b.words);
        if (streams > 2)
            b.card()->onCaptureTransfer(b.dma.get(), b.words);
        benchmark::ClobberMemory();
    }
    KeLowerIrql(old);
    perFrameAndStream(state, size_t(streams) * latency);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytesPerBuffer));
}

// The 64-channel model: 64 mono streams of one direction.
void MadiFeeding(benchmark::State& state)
{
    const bool playback = state.range(0) != 0;
    const ULONG latency = ULONG(state.range(1));
    const unsigned bits = unsigned(state.range(2));
    Bench b(true, latency);
    bool ok = b.ok;
    for (ULONG e = 0; ok && e < 64; ++e)
        ok = b.add(playback, e, bits, 1);
    if (!ok) {
        state.SkipWithError("the card or a stream did not start");
        return;
    }
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (auto _ : state) {
        if (playback)
            b.card()->onPlaybackTransfer(b.dma.get(), b.words);
        else
            b.card()->onCaptureTransfer(b.dma.get(), b.words);
        benchmark::ClobberMemory();
    }
    KeLowerIrql(old);
    perFrameAndStream(state, size_t(64) * latency);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytesPerBuffer));
}

// The same stream bytes per buffer, copied in one piece per stream: with
// rolling 0 always the same bytes (they stay in the first-level cache);
// with rolling 1 from each stream's own buffer of kStreamFrames frames, one
// L-frame piece after the other, as the feeding reads and writes the
// streams' buffers, into a buffer of the DMA buffer's size.
void Memcpy(benchmark::State& state)
{
    const size_t streams = size_t(state.range(0));
    const size_t latency = size_t(state.range(1));
    const size_t frameBytes = size_t(state.range(2));  // of one stream
    const bool rolling = state.range(3) != 0;
    const size_t bytes = latency * frameBytes;
    const size_t streamBytes = rolling ? kStreamFrames * frameBytes : bytes;
    // Each stream's buffer its own pages, as the feeding's are.
    std::vector<std::unique_ptr<UCHAR[], PageFree>> from;
    for (size_t s = 0; s < streams; ++s)
        from.push_back(pages<UCHAR>(streamBytes, 0x5A));
    auto to = pages<UCHAR>(streams * bytes, 0);
    size_t at = 0;
    for (auto _ : state) {
        for (size_t s = 0; s < streams; ++s)
            std::memcpy(to.get() + s * bytes, from[s].get() + at, bytes);
        if (rolling && (at += bytes) + bytes > streamBytes)
            at = 0;
        benchmark::ClobberMemory();
    }
    perFrameAndStream(state, streams * latency);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(streams * bytes));
}

// streams, L, bits, progress (1: as the WaveRT stream counts; 0: the call only)
BENCHMARK(K1Feeding)
    ->ArgNames({"streams", "L", "bits", "progress"})
    ->ArgsProduct({{1, 2, 4}, {8, 16, 96}, {16, 24}, {1}})
    ->ArgsProduct({{1}, {8, 16, 96}, {24}, {0}});
// playback, L, bits
BENCHMARK(MadiFeeding)->ArgNames({"playback", "L", "bits"})->ArgsProduct({{1, 0}, {8, 16, 96}, {16, 32}});
// streams, L, bytes per frame of one stream, rolling
BENCHMARK(Memcpy)
    ->ArgNames({"streams", "L", "frameBytes", "rolling"})
    ->ArgsProduct({{1, 2, 4}, {8, 16, 96}, {4, 8}, {0, 1}})
    ->ArgsProduct({{64}, {8, 16, 96}, {2, 4}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
