// The batched paths of the DMA completion DPC against their one-at-a-time
// definitions: a run of frames counted at once (stream_progress.h) gives the
// position, the count since the last notification and the notification
// frames of that many single frames; the feeders' run conversions give the
// words and samples of their one-frame transfers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stream/stream_feeders.h"
#include "stream/stream_progress.h"

namespace {

// An event list that records at which frame (and position) it is set;
// dropAfter empties it after that many signals, as an unregistration would.
struct RecordingEvents {
    BOOLEAN any() const { return registered; }
    BOOLEAN signal()
    {
        if (!registered)
            return FALSE;
        signals.push_back({*frame, *position});
        if (++count == dropAfter)
            registered = FALSE;
        return TRUE;
    }
    bool registered = true;
    unsigned count = 0, dropAfter = 0;
    const uint64_t* frame = nullptr;
    volatile const ULONG* position = nullptr;
    std::vector<std::pair<uint64_t, ULONG>> signals;
};

struct ProgressCase {
    ULONG blockAlign, interval, startSince, startPosition;
    std::vector<ULONG> runs;
    bool events;
    unsigned dropAfter;
};

struct Outcome {
    ULONG position, since;
    std::vector<std::pair<uint64_t, ULONG>> signals;
};

Outcome run(const ProgressCase& c, bool batched)
{
    volatile ULONG position = c.startPosition, since = c.startSince;
    uint64_t frame = 0;
    RecordingEvents events;
    events.registered = c.events;
    events.dropAfter = c.dropAfter;
    events.frame = &frame;
    events.position = &position;
    for (ULONG n : c.runs) {
        if (batched) {
            // The frame a signal belongs to follows from the position published before it.
            const ULONG before = position;
            const uint64_t first = frame;
            struct Events {
                RecordingEvents& inner;
                const ULONG before, blockAlign;
                const uint64_t first;
                uint64_t& frame;
                volatile const ULONG& position;
                BOOLEAN any() const { return inner.any(); }
                BOOLEAN signal()
                {
                    frame = first + ULONG(position - before) / blockAlign;
                    return inner.signal();
                }
            } wrapper{events, before, c.blockAlign, first, frame, position};
            stream_progress::framesMoved(position, since, c.blockAlign, c.interval, n, wrapper);
            frame = first + n;
        } else {
            for (ULONG f = 0; f < n; ++f) {
                ++frame;
                stream_progress::frameMoved(position, since, c.blockAlign, c.interval, events);
            }
        }
    }
    return {position, since, events.signals};
}

std::string firstDifference(const std::vector<std::pair<uint64_t, ULONG>>& a, const std::vector<std::pair<uint64_t, ULONG>>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return ", signal " + std::to_string(i) + " at frame " + std::to_string(a[i].first) + " instead of " +
                   std::to_string(b[i].first);
    return "";
}

TEST(StreamProgress, ARunCountsAsThatManySingleFrames)
{
    const std::vector<ProgressCase> cases = {
        // 96 000-byte buffer, two notifications: every 6000 frames of 8 bytes.
        {8, 48000, 0, 0, std::vector<ULONG>(200, 96), true, 0},
        {8, 48000, 0, 0, std::vector<ULONG>(1000, 16), true, 0},
        {8, 48000, 0, 0, std::vector<ULONG>(3000, 8), true, 0},
        // Intervals not a multiple of the frame, and odd runs.
        {4, 1002, 0, 0, {7, 250, 1, 251, 96, 3, 500}, true, 0},
        {6, 100, 0, 0, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89}, true, 0},
        // Several notification intervals in one run, a run ending exactly on one.
        {8, 64, 0, 0, {96, 8, 16, 95, 1}, true, 0},
        {4, 4, 0, 0, {96, 1, 7}, true, 0},
        {8, 8, 0, 0, {1, 96}, true, 0},
        // No interval (a buffer without notification) with an event: every frame.
        {8, 0, 0, 0, {96, 3}, true, 0},
        // No event: the count only grows, and wraps like the position.
        {8, 48000, 0, 0, std::vector<ULONG>(100, 96), false, 0},
        {8, 48000, 0xFFFFFF00u, 0xFFFFFE00u, {96, 96}, false, 0},
        // An event arriving after a long silence: the count past the
        // interval signals the next frame; past 4 GiB it wraps first.
        {8, 48000, 50000, 0, {96}, true, 0},
        {8, 48000, 0xFFFFFFC0u, 0xFFFFFFF0u, {96, 96, 6000}, true, 0},
        {8, 0xFFFFFFF8u, 0xFFFFFF00u, 0, {96, 96}, true, 0},
        // The list emptied at the first signal: later frames set nothing.
        {8, 64, 0, 0, {96, 96}, true, 1},
        {8, 64, 0, 0, {96, 96}, true, 3},
        // Mono 16-bit and a stereo 16-bit frame, position across the 4 GiB wrap.
        {2, 4800, 1000, 0xFFFFFF00u, {96, 96, 2400, 17}, true, 0},
        {4, 9600, 0, 0xFFFFFFFCu, {2400, 2400, 1, 96}, true, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Outcome single = run(cases[i], false), batched = run(cases[i], true);
        EXPECT_EQ(batched.position, single.position);
        EXPECT_EQ(batched.since, single.since);
        // Compared whole; printed only as counts and the first difference.
        EXPECT_TRUE(batched.signals == single.signals) << batched.signals.size() << " signals against " << single.signals.size()
                                                      << firstDifference(batched.signals, single.signals);
    }
    // The definition itself: 6000 frames of 8 bytes reach a 48 000-byte interval.
    const Outcome first = run({8, 48000, 0, 0, {6000}, true, 0}, false);
    ASSERT_EQ(first.signals.size(), 1u);
    EXPECT_EQ(first.signals[0], (std::pair<uint64_t, ULONG>{6000, 48000}));
}

TEST(StreamProgress, FramesUntilDueFindsTheFirstFrameAtTheInterval)
{
    EXPECT_EQ(stream_progress::framesUntilDue(0, 8, 48000, 96), 0u);
    EXPECT_EQ(stream_progress::framesUntilDue(47200, 8, 48000, 96), 0u);
    EXPECT_EQ(stream_progress::framesUntilDue(47232, 8, 48000, 96), 96u);
    EXPECT_EQ(stream_progress::framesUntilDue(47999, 8, 48000, 96), 1u);
    EXPECT_EQ(stream_progress::framesUntilDue(0, 8, 20, 96), 3u);
    EXPECT_EQ(stream_progress::framesUntilDue(0xFFFFFFF8u, 8, 16, 4), 3u);  // 0, 8, 16
}

// The feeders' runs (any stride, stereo, mono and three channels, lengths
// around the vector widths) against their one-frame transfers, bit for bit.
template <class Feeder>
void compareRuns(const Feeder& feeder)
{
    const ULONG bytes = feeder.sampleBytes();
    for (ULONG channels : {1u, 2u, 3u})
        for (ULONG stride : {channels, 4u, 64u})
            for (ULONG frames = 0; frames <= 19; ++frames) {
                SCOPED_TRACE(testing::Message() << bytes << " bytes " << channels << " ch stride " << stride
                                                << " frames " << frames);
                const size_t words = size_t(stride) * (frames + 1);
                std::vector<ULONG> dma(words);
                for (size_t w = 0; w < words; ++w)
                    dma[w] = 0x9ABCDEF1u * ULONG(w + 1) ^ 0x8000807Fu;
                // Capture: one run against frame by frame.
                std::vector<UCHAR> runOut(frames * channels * bytes + 8, 0xEE), oneOut(runOut);
                feeder.captureFrames(dma.data() + 1, stride, runOut.data(), frames, channels);
                for (ULONG f = 0; f < frames; ++f)
                    feeder.transferCapture(dma.data() + 1 + f * stride, oneOut.data() + f * channels * bytes, channels);
                EXPECT_EQ(runOut, oneOut);
                // Playback into a DMA buffer whose other words must stay.
                std::vector<UCHAR> stream(frames * channels * bytes);
                for (size_t b = 0; b < stream.size(); ++b)
                    stream[b] = UCHAR(0x37 * b + 0x81);
                std::vector<ULONG> runDma(words, 0xEEEEEEEEu), oneDma(runDma);
                feeder.playbackFrames(stream.data(), runDma.data() + 1, stride, frames, channels);
                for (ULONG f = 0; f < frames; ++f)
                    feeder.transferPlayback(stream.data() + f * channels * bytes, oneDma.data() + 1 + f * stride,
                                            channels);
                EXPECT_EQ(runDma, oneDma);
            }
}

// The column movers (four mono or two stereo streams on one 16-byte column
// of the DMA frame, each stream at its own place) against the one-frame
// transfers of each stream alone: the same samples, the same words, the
// frame's other columns untouched, nothing written past a stream's frames.
template <class Feeder>
void compareColumns(const Feeder& feeder)
{
    const ULONG bytes = feeder.sampleBytes();
    for (BOOLEAN capture : {TRUE, FALSE})
        for (ULONG channels : {1u, 2u})
            for (ULONG stride : {4u, 8u, 64u})
                for (ULONG column : {0u, 4u})
                    for (ULONG frames = 0; frames <= 19; ++frames) {
                        if (column + 4 > stride)
                            continue;
                        SCOPED_TRACE(testing::Message() << bytes << " bytes " << (capture ? "capture " : "playback ")
                                                        << channels << " ch stride " << stride << " column " << column
                                                        << " frames " << frames);
                        const feeding::ColumnMover mover = feeder.columnMover(capture, channels);
                        ASSERT_NE(mover, nullptr);
                        const ULONG members = 4 / channels;
                        const size_t words = size_t(stride) * frames;
                        const size_t streamBytes = size_t(frames) * channels * bytes;
                        std::vector<ULONG> runDma(words + 4), oneDma;
                        for (size_t w = 0; w < runDma.size(); ++w)
                            runDma[w] = capture ? 0x9ABCDEF1u * ULONG(w + 1) ^ 0x8000807Fu : 0xEEEEEEEEu;
                        oneDma = runDma;
                        std::vector<std::vector<UCHAR>> runStreams, oneStreams;
                        for (ULONG k = 0; k < members; ++k) {
                            // Each its own length of room past the frames, and its own bytes.
                            std::vector<UCHAR> stream(streamBytes + 8 + k, 0xEE);
                            if (!capture)
                                for (size_t b = 0; b < streamBytes; ++b)
                                    stream[b] = UCHAR(0x37 * b + 0x81 + 0x40 * k);
                            runStreams.push_back(stream);
                        }
                        oneStreams = runStreams;
                        PUCHAR positions[4] = {};
                        for (ULONG k = 0; k < members; ++k)
                            positions[k] = runStreams[k].data();
                        mover(runDma.data() + column, stride, positions, frames);
                        for (ULONG k = 0; k < members; ++k)
                            for (ULONG f = 0; f < frames; ++f) {
                                ULONG* words = oneDma.data() + column + k * channels + f * stride;
                                PUCHAR sample = oneStreams[k].data() + f * channels * bytes;
                                if (capture)
                                    feeder.transferCapture(words, sample, channels);
                                else
                                    feeder.transferPlayback(sample, words, channels);
                            }
                        EXPECT_EQ(runDma, oneDma);
                        EXPECT_EQ(runStreams, oneStreams);
                    }
}

TEST(StreamFeeders, RunsConvertAsSingleFrames)
{
    compareRuns(OstrelStreamFeederS16_LE());
    compareRuns(OstrelStreamFeederS24_LE());
    compareRuns(OstrelStreamFeederS32_LE());
}

TEST(StreamFeeders, ColumnsConvertAsEachStreamAlone)
{
    compareColumns(OstrelStreamFeederS16_LE());
    compareColumns(OstrelStreamFeederS24_LE());
    compareColumns(OstrelStreamFeederS32_LE());
    EXPECT_EQ(OstrelStreamFeederS32_LE().columnMover(TRUE, 3), nullptr);
}

TEST(StreamFeeders, OneFrameConversions)
{
    const ULONG words[2] = {0x123456ABu, 0x8765FEDCu};
    UCHAR out[8] = {};
    EXPECT_EQ(OstrelStreamFeederS16_LE().transferCapture(words, out, 2), 4u);
    USHORT halves[2];
    std::memcpy(halves, out, 4);
    EXPECT_EQ(halves[0], 0x1234);
    EXPECT_EQ(halves[1], 0x8765);
    ULONG dma[2] = {};
    const USHORT samples[2] = {0x1234, 0xFFFF};
    OstrelStreamFeederS16_LE().transferPlayback(reinterpret_cast<const UCHAR*>(samples), dma, 2);
    EXPECT_EQ(dma[0], 0x12340000u);
    EXPECT_EQ(dma[1], 0xFFFF0000u);
}

}  // namespace
