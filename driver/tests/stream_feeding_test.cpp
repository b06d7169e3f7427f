// Stream feeding on started cards: the DMA completion path of each
// direction (onPlaybackTransfer, onCaptureTransfer) with streams opened and
// started through the card's stream operations, the conversions bit for bit
// at the stream's word offsets, the position's wrap, the stream rules and
// the rate rules of stream open and close.
#include <memory>
#include <vector>

#include "nthost/log.h"
#include "sim/registers.h"
#include "stream/ostrel_secondary_stream.h"
#include "stream_fixture.h"

using namespace rig;

namespace {

constexpr uint32_t kSentinel = 0xEEEEEEEEu;

// Sample c of frame f in a stream buffer (16-bit or 32-bit containers).
uint32_t streamSample(unsigned bits, uint32_t f, uint32_t c)
{
    if (bits == 16)
        return (0x1234u + f * 0x0101u + c * 0x4000u) & 0xFFFF;
    return 0x123456ABu ^ (f << 12) ^ (c << 28);
}
// Word of the stream's channel c in DMA frame f, as the card records it.
uint32_t recordedWord(uint32_t f, uint32_t c) { return 0x123456ABu ^ (f << 12) ^ (c << 28); }

uint32_t toDma(unsigned bits, uint32_t sample)
{
    return bits == 16 ? sample << 16 : bits == 24 ? sample & 0xFFFFFF00u : sample;
}
uint32_t toStream(unsigned bits, uint32_t word)
{
    return bits == 16 ? word >> 16 : bits == 24 ? word & 0xFFFFFF00u : word;
}

uint32_t sampleAt(const TestStream& s, unsigned bits, size_t index) { return bits == 16 ? s.half(index) : s.word(index); }
void putSample(TestStream& s, unsigned bits, size_t index, uint32_t value)
{
    if (bits == 16) {
        const uint16_t h = uint16_t(value);
        std::memcpy(s.memory.data() + 2 * index, &h, 2);
    } else {
        std::memcpy(s.memory.data() + 4 * index, &value, 4);
    }
}

// One finished DMA buffer of a direction, fed at DISPATCH_LEVEL as its DPC feeds it.
void transfer(OstrelCard* card, bool playback, std::vector<ULONG>& dma)
{
    atDispatch([&] {
        if (playback)
            card->onPlaybackTransfer(dma.data(), ULONG(dma.size()));
        else
            card->onCaptureTransfer(dma.data(), ULONG(dma.size()));
    });
}

struct FeedCase {
    bool madi;
    bool playback;
    unsigned bits;
    unsigned channels;
    ULONG endpoint;
    ULONG firstWord;  // of the stream in the DMA frame
};

std::string caseName(const testing::TestParamInfo<FeedCase>& info)
{
    const FeedCase& c = info.param;
    return std::string(c.madi ? "Madi" : "K1") + (c.playback ? "Playback" : "Capture") + std::to_string(c.bits) +
           "Bit" + std::to_string(c.channels) + "ChannelEndpoint" + std::to_string(c.endpoint);
}

// A started card of the case's model, for the parameterised cases.
template <class Case>
class ModelFeeding : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        rig_ = std::make_unique<CardRig>(this->GetParam().madi ? madiConfig() : k1Config());
        ASSERT_EQ(rig_->start(), STATUS_SUCCESS);
        card = rig_->card();
        C = card->channelsPerDirection();
        L = card->hwLatency();
    }

    LayerScope layer_;
    std::unique_ptr<CardRig> rig_;
    OstrelCard* card = nullptr;
    ULONG C = 0;
    ULONG L = 0;
};

class Feeding : public ModelFeeding<FeedCase> {};

// One DMA buffer each way: the stream's own words of every frame are
// written or read, converted bit for bit, and nothing else is touched:
// not the neighbour's words, not the stream buffer past L frames.
TEST_P(Feeding, MovesTheStreamsOwnChannelsBitForBit)
{
    const FeedCase& c = GetParam();
    const ULONG samples = 2 * L * c.channels;  // the stream holds two DMA buffers' worth

    TestStream s(c.playback, c.endpoint, c.bits, c.channels, 48000, 2 * L);
    std::memset(s.memory.data(), 0xEE, s.memory.size());
    if (c.playback)
        for (ULONG i = 0; i < samples; ++i)
            putSample(s, c.bits, i, streamSample(c.bits, i / c.channels, i % c.channels));
    ASSERT_EQ(card->openStream(&s.id, &s.progress, &s.buffer, &s.format), STATUS_SUCCESS);
    ASSERT_EQ(card->startStream(&s.id), STATUS_SUCCESS);

    std::vector<ULONG> dma(C * L, kSentinel);
    if (!c.playback)
        for (ULONG f = 0; f < L; ++f)
            for (ULONG k = 0; k < c.channels; ++k)
                dma[f * C + c.firstWord + k] = recordedWord(f, k);
    transfer(card, c.playback, dma);
    EXPECT_EQ(s.progress.frames, L);  // once per frame

    for (ULONG f = 0; f < L; ++f) {
        for (ULONG w = 0; w < C; ++w) {
            const bool own = w >= c.firstWord && w < c.firstWord + c.channels;
            const ULONG k = w - c.firstWord;
            if (c.playback && own) {
                ASSERT_EQ(dma[f * C + w], toDma(c.bits, streamSample(c.bits, f, k))) << f << " " << w;
            } else if (c.playback || !own) {
                ASSERT_EQ(dma[f * C + w], kSentinel) << f << " " << w;
            }
        }
        if (!c.playback) {
            for (ULONG k = 0; k < c.channels; ++k)
                ASSERT_EQ(sampleAt(s, c.bits, f * c.channels + k), toStream(c.bits, recordedWord(f, k))) << f;
        }
    }
    if (!c.playback) {
        const size_t fed = size_t(L) * s.blockAlign();
        for (size_t b = fed; b < s.memory.size(); ++b)
            ASSERT_EQ(s.memory[b], 0xEE) << b;
    }
    OstrelSecondaryStream* slot =
        c.playback ? card->playbackStreamSlot(c.endpoint) : card->captureStreamSlot(c.endpoint);
    EXPECT_EQ(slot->position() - slot->start(), ptrdiff_t(L * s.blockAlign()));

    ASSERT_EQ(card->stopStream(&s.id), STATUS_SUCCESS);
    ASSERT_EQ(card->closeStream(&s.id), STATUS_SUCCESS);
}

std::vector<FeedCase> feedCases()
{
    std::vector<FeedCase> cases;
    for (bool playback : {true, false})
        for (unsigned bits : {16u, 24u, 32u}) {
            cases.push_back({false, playback, bits, 2, 0, 0});  // K1 Wave1: words 0-1
            cases.push_back({false, playback, bits, 2, 1, 2});  // K1 Wave2: words 2-3
            cases.push_back({false, playback, bits, 1, 1, 2});  // one channel: word 2 alone
            cases.push_back({true, playback, bits, 1, 5, 5});   // 64-channel model, mono pair 6
            cases.push_back({true, playback, bits, 1, 63, 63}); // its last word
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, Feeding, testing::ValuesIn(feedCases()), caseName);

// Several running streams of one direction and format over several DMA
// buffers, against what each stream alone makes of them frame by frame.
// Neighbours on one 16-byte column of the DMA frame are fed together; the
// buffer lengths differ, so each stream's buffer ends at its own frame,
// some more than once within a DMA buffer (a run crossing the buffer end);
// the 64-channel model's column of words 8 to 11 lacks word 8 (an odd
// first word, 9, and a column fed stream by stream).
struct ManyCase {
    bool madi;
    bool playback;
    unsigned bits;
};

class ManyStreams : public ModelFeeding<ManyCase> {};

TEST_P(ManyStreams, EachStreamGetsWhatItWouldAlone)
{
    const ManyCase& c = GetParam();
    const unsigned channels = c.madi ? 1 : 2;
    const std::vector<ULONG> endpoints =
        c.madi ? std::vector<ULONG>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 63} : std::vector<ULONG>{0, 1};
    constexpr ULONG kBuffers = 3;

    std::vector<std::unique_ptr<TestStream>> streams;
    for (size_t i = 0; i < endpoints.size(); ++i) {
        // From 3 frames (wrapping within each DMA buffer) to more than all the buffers hold.
        const ULONG frames = i % 3 == 0 ? 3 + ULONG(i) : i % 3 == 1 ? L + 2 * ULONG(i) + 1 : kBuffers * L + 5;
        auto s = std::make_unique<TestStream>(c.playback, endpoints[i], c.bits, channels, 48000, frames);
        std::memset(s->memory.data(), 0xEE, s->memory.size());
        if (c.playback)
            for (ULONG f = 0; f < frames; ++f)
                for (unsigned k = 0; k < channels; ++k)
                    putSample(*s, c.bits, f * channels + k, streamSample(c.bits, f, k + 2 * ULONG(i)));
        ASSERT_EQ(card->openStream(&s->id, &s->progress, &s->buffer, &s->format), STATUS_SUCCESS) << i;
        ASSERT_EQ(card->startStream(&s->id), STATUS_SUCCESS) << i;
        streams.push_back(std::move(s));
    }
    const std::vector<std::vector<UCHAR>> initial = [&] {
        std::vector<std::vector<UCHAR>> m;
        for (auto& s : streams)
            m.push_back(s->memory);
        return m;
    }();
    auto capturedWord = [](ULONG n, ULONG f, ULONG w) { return 0x9ABCDEF1u * (n * 4099 + f * 131 + w + 1); };

    std::vector<std::vector<UCHAR>> expected = initial;
    for (ULONG n = 0; n < kBuffers; ++n) {
        std::vector<ULONG> dma(C * L, 0);  // a playback buffer comes zeroed from the engine
        if (!c.playback)
            for (ULONG f = 0; f < L; ++f)
                for (ULONG w = 0; w < C; ++w)
                    dma[f * C + w] = capturedWord(n, f, w);
        const std::vector<ULONG> before = dma;
        transfer(card, c.playback, dma);
        std::vector<ULONG> expectedDma = before;
        for (size_t i = 0; i < streams.size(); ++i) {
            TestStream& s = *streams[i];
            const ULONG frames = ULONG(s.memory.size() / s.blockAlign());
            const ULONG first = endpoints[i] * channels;
            for (ULONG f = 0; f < L; ++f) {
                const ULONG at = (n * L + f) % frames;
                for (unsigned k = 0; k < channels; ++k) {
                    const size_t index = size_t(at) * channels + k;
                    if (c.playback) {
                        expectedDma[f * C + first + k] = toDma(c.bits, sampleAt(s, c.bits, index));
                    } else {
                        const uint32_t v = toStream(c.bits, capturedWord(n, f, first + k));
                        if (c.bits == 16) {
                            const uint16_t h = uint16_t(v);
                            std::memcpy(expected[i].data() + 2 * index, &h, 2);
                        } else {
                            std::memcpy(expected[i].data() + 4 * index, &v, 4);
                        }
                    }
                }
            }
        }
        for (size_t w = 0; w < dma.size(); ++w)
            ASSERT_EQ(dma[w], expectedDma[w]) << "buffer " << n << " frame " << w / C << " word " << w % C;
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        TestStream& s = *streams[i];
        const ULONG frames = ULONG(s.memory.size() / s.blockAlign());
        EXPECT_EQ(s.progress.frames, kBuffers * L) << endpoints[i];
        OstrelSecondaryStream* slot =
            c.playback ? card->playbackStreamSlot(endpoints[i]) : card->captureStreamSlot(endpoints[i]);
        EXPECT_EQ(slot->position() - slot->start(), ptrdiff_t((kBuffers * L % frames) * s.blockAlign())) << endpoints[i];
        if (c.playback)
            EXPECT_EQ(s.memory, initial[i]) << endpoints[i];  // played, never written
        else
            EXPECT_EQ(s.memory, expected[i]) << endpoints[i];
    }
    for (auto& s : streams) {
        ASSERT_EQ(card->stopStream(&s->id), STATUS_SUCCESS);
        ASSERT_EQ(card->closeStream(&s->id), STATUS_SUCCESS);
    }
}

std::vector<ManyCase> manyCases()
{
    std::vector<ManyCase> cases;
    for (bool madi : {false, true})
        for (bool playback : {true, false})
            for (unsigned bits : {16u, 24u, 32u})
                cases.push_back({madi, playback, bits});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, ManyStreams, testing::ValuesIn(manyCases()),
                         [](const testing::TestParamInfo<ManyCase>& info) {
                             const ManyCase& c = info.param;
                             return std::string(c.madi ? "Madi" : "K1") + (c.playback ? "Playback" : "Capture") +
                                    std::to_string(c.bits) + "Bit";
                         });

class K1Feeding : public StreamTest {
protected:
    void feedPlayback(std::vector<ULONG>& dma)
    {
        std::fill(dma.begin(), dma.end(), 0);  // as the engine hands it over
        atDispatch([&] { card()->onPlaybackTransfer(dma.data(), ULONG(dma.size())); });
    }
};

TEST_F(K1Feeding, BothEndpointsPlayAtOnceAndAStoppedOneIsSilent)
{
    TestStream wave1(true, 0, 16, 2, 48000, 4 * L);
    TestStream wave2(true, 1, 32, 2, 48000, 4 * L);
    for (ULONG i = 0; i < 8 * L; ++i) {
        putSample(wave1, 16, i, streamSample(16, i / 2, i % 2));
        putSample(wave2, 32, i, streamSample(32, i / 2, i % 2));
    }
    for (TestStream* s : {&wave1, &wave2}) {
        ASSERT_EQ(open(*s), STATUS_SUCCESS);
        ASSERT_EQ(start(*s), STATUS_SUCCESS);
    }
    std::vector<ULONG> dma(C * L);
    feedPlayback(dma);
    for (ULONG f = 0; f < L; ++f)
        for (ULONG k = 0; k < 2; ++k) {
            ASSERT_EQ(dma[4 * f + k], streamSample(16, f, k) << 16) << f;
            ASSERT_EQ(dma[4 * f + 2 + k], streamSample(32, f, k)) << f;
        }

    ASSERT_EQ(stop(wave2), STATUS_SUCCESS);
    feedPlayback(dma);
    for (ULONG f = 0; f < L; ++f) {
        ASSERT_EQ(dma[4 * f + 0], streamSample(16, L + f, 0) << 16) << f;  // Wave1 goes on
        ASSERT_EQ(dma[4 * f + 2], 0u) << f;
        ASSERT_EQ(dma[4 * f + 3], 0u) << f;
    }
    EXPECT_EQ(wave1.progress.frames, 2 * L);
    EXPECT_EQ(wave2.progress.frames, L);

    // Restarted, it goes on where it stopped.
    ASSERT_EQ(start(wave2), STATUS_SUCCESS);
    feedPlayback(dma);
    EXPECT_EQ(dma[2], streamSample(32, L, 0));
    for (TestStream* s : {&wave1, &wave2}) {
        ASSERT_EQ(stop(*s), STATUS_SUCCESS);
        ASSERT_EQ(close(*s), STATUS_SUCCESS);
    }
}

TEST_F(K1Feeding, TheBufferWrapsOnAFrameBoundary)
{
    TestStream s(false, 0, 32, 2, 48000, 200);
    s.buffer.size = 1001;  // not a whole number of 8-byte frames
    EXPECT_EQ(open(s), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(nthost::log::count("OstrelSecondaryStream::init() : Buffer is not period aligned !!"), 1u);
    EXPECT_FALSE(card()->captureStreamSlot(0)->inUse());

    s.buffer.size = 1000;  // 125 frames
    ASSERT_EQ(open(s), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    std::vector<ULONG> dma(C * L);
    const ULONG transfers = 125 / L + 1;  // one past the end of the buffer
    for (ULONG n = 0; n < transfers; ++n) {
        for (ULONG f = 0; f < L; ++f)
            for (ULONG k = 0; k < 4; ++k)
                dma[4 * f + k] = n << 16 | f << 8 | k;
        atDispatch([&] { card()->onCaptureTransfer(dma.data(), C * L); });
    }
    const ULONG moved = transfers * L;
    EXPECT_EQ(s.progress.frames, moved);
    OstrelSecondaryStream* slot = card()->captureStreamSlot(0);
    EXPECT_EQ(slot->position() - slot->start(), ptrdiff_t((moved % 125) * 8));
    // Frame 125 of the stream went to the buffer's start.
    const ULONG n = 125 / L, f = 125 % L;
    EXPECT_EQ(s.word(0), n << 16 | f << 8 | 0);
    EXPECT_EQ(s.word(1), n << 16 | f << 8 | 1);
    // Nothing past the 1000 bytes.
    for (size_t b = 1000; b < s.memory.size(); ++b)
        ASSERT_EQ(s.memory[b], 0) << b;
    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
}

TEST_F(K1Feeding, StreamOperationsKeepTheirOrder)
{
    TestStream s(true, 0, 16, 2, 48000, 1024);
    EXPECT_EQ(start(s), STATUS_INVALID_PARAMETER);  // not open
    EXPECT_EQ(stop(s), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(close(s), STATUS_SUCCESS);            // nothing to close
    ASSERT_EQ(open(s), STATUS_SUCCESS);
    EXPECT_EQ(open(s), STATUS_RESOURCE_IN_USE);
    EXPECT_EQ(stop(s), STATUS_SUCCESS);  // open, not running
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    EXPECT_EQ(start(s), STATUS_SUCCESS);
    EXPECT_EQ(open(s), STATUS_RESOURCE_IN_USE);
    EXPECT_EQ(close(s), STATUS_INVALID_PARAMETER);  // running: stop first
    EXPECT_EQ(card()->runningStreamCount(TRUE), 1u);
    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    EXPECT_EQ(card()->runningStreamCount(TRUE), 0u);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
    EXPECT_FALSE(card()->playbackStreamSlot(0)->inUse());
    EXPECT_EQ(card()->openStreamCount(), 0u);
}

TEST_F(K1Feeding, OpenRefusesWhatTheCardCannotFeed)
{
    struct Case {
        const char* what;
        ULONG endpoint;
        unsigned channels;
        void (*change)(TestStream&);
    };
    const Case cases[] = {
        {"no channel", 0, 0, nullptr},
        {"past the DMA frame", 2, 2, nullptr},  // words 4 and 5 of a 4-word frame
        {"a one-channel stream past the frame", 2, 1, nullptr},
        {"20 valid bits", 0, 2, [](TestStream& s) {
             s.format.wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
             s.format.wave.Samples.wValidBitsPerSample = 20;
         }},
        {"packed 24-bit samples", 0, 2, [](TestStream& s) {
             s.format.wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
             s.format.wave.Samples.wValidBitsPerSample = 24;
             s.format.wave.Format.nBlockAlign = 6;
         }},
        {"no buffer address", 0, 2, [](TestStream& s) { s.buffer.address = nullptr; }},
    };
    for (const Case& c : cases) {
        TestStream s(false, c.endpoint, 32, c.channels ? c.channels : 1, 48000, 96);
        s.id.channelCount = c.channels;
        if (c.change)
            c.change(s);
        EXPECT_EQ(open(s), STATUS_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(card()->openStreamCount(), 0u) << c.what;
        EXPECT_EQ(channel(false)->ringLength(), 0u) << c.what;
    }
    EXPECT_EQ(card()->openStream(nullptr, nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER);
    // A one-channel stream on the K1's second pair fits: word 2.
    TestStream mono(false, 1, 16, 1, 48000, 96);
    ASSERT_EQ(open(mono), STATUS_SUCCESS);
    EXPECT_EQ(card()->captureStreamSlot(1)->firstChannel(), 2u);
    ASSERT_EQ(close(mono), STATUS_SUCCESS);
}

TEST_F(K1Feeding, TheOpenStreamsHoldTheRate)
{
    auto rate = [&] { return rig().send(3).u32(8); };
    TestStream wave1(true, 0, 16, 2, 96000, 1024);
    TestStream wave2At44(true, 1, 16, 2, 44100, 1024);
    TestStream wave2(true, 1, 16, 2, 96000, 1024);
    ASSERT_EQ(open(wave1), STATUS_SUCCESS);
    EXPECT_EQ(rate(), 96000u);
    EXPECT_EQ(open(wave2At44), STATUS_RESOURCE_IN_USE);
    EXPECT_FALSE(card()->playbackStreamSlot(1)->inUse());
    EXPECT_EQ(rig().send(26, 44100).status, STATUS_UNSUCCESSFUL);  // no lock while a stream is open
    EXPECT_EQ(rig().send(38).u32(8), 0u);
    ASSERT_EQ(open(wave2), STATUS_SUCCESS);  // the card's rate: admitted
    ASSERT_EQ(close(wave1), STATUS_SUCCESS);
    EXPECT_EQ(rate(), 96000u);
    ASSERT_EQ(close(wave2), STATUS_SUCCESS);
    EXPECT_EQ(rate(), 48000u);  // the last one gone: the default again

    // A locked rate stays when the last stream closes.
    ASSERT_EQ(rig().send(26, 88200).status, STATUS_SUCCESS);
    TestStream locked(false, 0, 16, 2, 88200, 1024);
    ASSERT_EQ(open(locked), STATUS_SUCCESS);
    ASSERT_EQ(close(locked), STATUS_SUCCESS);
    EXPECT_EQ(rate(), 88200u);
}

TEST_F(K1Feeding, ACaptureErrorIsLoggedAndPlaybackErrorsAreNot)
{
    nthost::log::clear();
    atDispatch([&] {
        card()->captureClient()->onDmaError(0x200);
        card()->playbackClient()->onDmaError(0x200);
    });
    EXPECT_EQ(nthost::log::messages(), std::vector<std::string>{"OstrelCard::onCaptureError(512) CALLED"});
}

class MadiFeeding : public StreamTest {
protected:
    MadiFeeding() : StreamTest(madiConfig()) {}
};

TEST_F(MadiFeeding, SixtyFourMonoStreamsEachTakeTheirWord)
{
    std::vector<std::unique_ptr<TestStream>> streams;
    for (ULONG e = 0; e < 64; ++e) {
        streams.push_back(std::make_unique<TestStream>(false, e, 32, 1, 48000, 4 * L));
        ASSERT_EQ(open(*streams.back()), STATUS_SUCCESS) << e;
        ASSERT_EQ(start(*streams.back()), STATUS_SUCCESS) << e;
    }
    TestStream beyond(false, 64, 32, 1, 48000, 4 * L);
    EXPECT_EQ(open(beyond), STATUS_INVALID_PARAMETER);

    std::vector<ULONG> dma(C * L);
    for (ULONG f = 0; f < L; ++f)
        for (ULONG k = 0; k < C; ++k)
            dma[f * C + k] = recordedWord(f, k);
    atDispatch([&] { card()->onCaptureTransfer(dma.data(), C * L); });
    for (ULONG e = 0; e < 64; ++e) {
        EXPECT_EQ(streams[e]->progress.frames, L) << e;
        for (ULONG f = 0; f < L; ++f)
            ASSERT_EQ(streams[e]->word(f), recordedWord(f, e)) << e << " " << f;
    }
    for (auto& s : streams) {
        ASSERT_EQ(stop(*s), STATUS_SUCCESS);
        ASSERT_EQ(close(*s), STATUS_SUCCESS);
    }
}

}  // namespace
