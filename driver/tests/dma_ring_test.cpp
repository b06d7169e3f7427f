// The DMA rings on a simulated K1: the ring the first stream of a direction
// attaches, start and stop as the channel's registers show them,
// completions in ring order with the sample clock stepped, the backlog of a
// stalled DPC, a completion out of order, a restart.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "nthost/clock.h"
#include "nthost/dma.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "sim/registers.h"
#include "stream_fixture.h"

using namespace rig;
using namespace sim::reg;

namespace {

class DmaRing : public StreamTest {};

TEST_F(DmaRing, TheFirstStreamOfADirectionAttachesTheRingOverTheCardsBuffers)
{
    TestStream first(true, 0, 16, 2, 48000, 1024);
    TestStream second(true, 1, 16, 2, 48000, 1024);
    XdmaChannel* h2c = channel(true);
    ASSERT_EQ(open(first), STATUS_SUCCESS);
    ASSERT_EQ(h2c->ringLength(), 20u);
    EXPECT_EQ(h2c->client(), card()->playbackClient());
    EXPECT_EQ(h2c->ringHead(), h2c->slot(0));
    for (ULONG i = 0; i < 20; ++i) {
        const XdmaTransferSlot* slot = h2c->slot(i);
        const XdmaTransferSlot* next = h2c->slot((i + 1) % 20);
        EXPECT_EQ(descriptorWord(slot, 0), 0xAD4B0002u) << i;
        EXPECT_EQ(descriptorWord(slot, 4), C * L * 4) << i;  // L frames of the 4-word frame
        EXPECT_EQ(descriptorAddress(slot, 8), uint64_t(slot->buffer.pa.QuadPart)) << i;
        EXPECT_EQ(descriptorAddress(slot, 24), uint64_t(next->descriptorPa.QuadPart)) << i;
        EXPECT_EQ(slot->next, next) << i;
        EXPECT_EQ(slot->rank, i);
    }
    EXPECT_EQ(channel(false)->ringLength(), 0u);  // the other direction has no stream

    // The other endpoint shares the ring.
    ASSERT_EQ(open(second), STATUS_SUCCESS);
    EXPECT_EQ(h2c->ringLength(), 20u);
    ASSERT_EQ(close(first), STATUS_SUCCESS);
    EXPECT_EQ(h2c->client(), card()->playbackClient());
    ASSERT_EQ(close(second), STATUS_SUCCESS);
    EXPECT_EQ(h2c->client(), nullptr);
    EXPECT_EQ(h2c->ringLength(), 0u);
    EXPECT_EQ(h2c->ringHead(), nullptr);
}

TEST_F(DmaRing, StartAndStopProgramTheChannel)
{
    for (bool playback : {true, false}) {
        SCOPED_TRACE(playback ? "H2C" : "C2H");
        nthost::log::clear();
        TestStream s(playback, 0, 32, 2, 48000, 1024);
        XdmaChannel* ch = channel(playback);
        const uint32_t base = playback ? kH2c : kC2h;
        const uint32_t sgdma = playback ? kH2cSgdma : kC2hSgdma;
        const uint32_t bit = playback ? 1 : 2;
        ASSERT_EQ(open(s), STATUS_SUCCESS);
        ASSERT_EQ(start(s), STATUS_SUCCESS);
        EXPECT_EQ(sim().peek(sim::Bar::Xdma, base + kChControl), (playback ? 0x00FFFE7Eu : 0x08F83E7Eu) | 1u);
        EXPECT_EQ(sim().peek(sim::Bar::Xdma, base + kChIntMask), 0x6u);
        EXPECT_EQ(sim().peek(sim::Bar::Xdma, kIrq + kIrqChanMask) & bit, bit);
        const uint64_t head = uint64_t(ch->slot(0)->descriptorPa.QuadPart);
        EXPECT_EQ(sim().peek(sim::Bar::Xdma, sgdma + kSgDescLow), uint32_t(head));
        EXPECT_EQ(sim().peek(sim::Bar::Xdma, sgdma + kSgDescHigh), uint32_t(head >> 32));
        for (ULONG i = 0; i < 19; ++i)
            EXPECT_EQ(descriptorWord(ch->slot(i), 0), 0xAD4B0002u) << i;
        EXPECT_EQ(descriptorWord(ch->slot(19), 0), 0xAD4B0012u);  // EOP on the last of the ring
        EXPECT_EQ(ch->activeTransfer(), ch->slot(0));
        EXPECT_EQ(ch->lastRank(), 19u);

        ASSERT_EQ(stop(s), STATUS_SUCCESS);
        EXPECT_EQ(sim().peek(sim::Bar::Xdma, base + kChControl) & 1u, 0u);
        EXPECT_EQ(sim().peek(sim::Bar::Xdma, base + kChIntMask), 0u);
        EXPECT_EQ(sim().peek(sim::Bar::Xdma, kIrq + kIrqChanMask) & bit, 0u);
        for (ULONG i = 0; i < 20; ++i)
            EXPECT_EQ(descriptorWord(ch->slot(i), 0), 0xAD4B0013u) << i;
        EXPECT_EQ(ch->activeTransfer(), nullptr);
        EXPECT_EQ(nthost::log::count(std::string(playback ? "H2C" : "C2H") +
                                     " : Max processed transfers/EVENT round : 0, Max Transfers on Event: 0"),
                  1u);
        ASSERT_EQ(close(s), STATUS_SUCCESS);
    }
}

constexpr uint32_t kUntouched = 0xEEEEEEEEu;

bool flushed(PMDL mdl, bool readOperation)
{
    for (const nthost::dma::Flush& f : nthost::dma::flushes())
        if (f.mdl == mdl && f.readOperation == readOperation && f.dmaOperation)
            return true;
    return false;
}

// Word w of frame f of a test stream: distinct in every bit position used.
uint32_t streamWord(uint32_t frame, uint32_t channel) { return 0x80000000u ^ (frame << 8) ^ (channel << 4) ^ 0x5Au; }

TEST_F(DmaRing, DescriptorsCompleteInRingOrderAndEachBufferIsRefilled)
{
    TestStream s(true, 0, 32, 2, 48000, 4096);
    for (uint32_t f = 0; f < 4096; ++f)
        for (uint32_t c = 0; c < 2; ++c)
        {
            const uint32_t w = streamWord(f, c);
            std::memcpy(s.memory.data() + 8 * f + 4 * c, &w, 4);
        }
    XdmaChannel* h2c = channel(true);
    ASSERT_EQ(open(s), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    nthost::dma::clearFlushes();
    for (uint32_t n = 0; n < 25; ++n) {  // more than once round the ring
        step();
        if (n == 0) {
            // The refilled buffer is written out for the device.
            EXPECT_TRUE(flushed(h2c->slot(0)->buffer.mdl, false));
            EXPECT_FALSE(flushed(h2c->slot(1)->buffer.mdl, false));
        }
        ASSERT_EQ(h2c->completedCount(), n + 1);
        EXPECT_EQ(h2c->lastRank(), n % 20);
        EXPECT_EQ(s.progress.frames, uint64_t(n + 1) * L);
        // The buffer just played holds the stream's next L frames, the other
        // endpoint's words silent.
        const XdmaTransferSlot* slot = h2c->slot(n % 20);
        for (uint32_t f = 0; f < L; ++f) {
            ASSERT_EQ(dmaWord(slot, 4 * f + 0), streamWord(n * L + f, 0)) << n << " " << f;
            ASSERT_EQ(dmaWord(slot, 4 * f + 1), streamWord(n * L + f, 1)) << n << " " << f;
            ASSERT_EQ(dmaWord(slot, 4 * f + 2), 0u);
            ASSERT_EQ(dmaWord(slot, 4 * f + 3), 0u);
        }
    }
    EXPECT_EQ(h2c->maxPerRound(), 1u);
    EXPECT_FALSE(nthost::log::contains("OVERFLOW"));
    EXPECT_FALSE(nthost::log::contains("DESYNCHRONIZED"));
    EXPECT_FALSE(nthost::log::contains("Rank error"));
    EXPECT_EQ(sim().stats().guestErrors, 0u);

    // The card plays what was fed one ring later: frame 25 L + f of the
    // stream went into the buffer that plays 20 descriptors on.
    step(15);
    for (uint32_t f = 0; f < L; ++f) {
        sim().advance(1);
        const sim::Frame frame = sim().lastFrame();
        ASSERT_EQ(uint32_t(frame.playback[0]), streamWord(20 * L + f, 0)) << f;
        ASSERT_EQ(uint32_t(frame.playback[1]), streamWord(20 * L + f, 1)) << f;
        ASSERT_EQ(frame.playback[2], 0);
    }
    nthost::quiesce();
    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
}

TEST_F(DmaRing, TheRecordingReachesTheCaptureStream)
{
    const std::string path = testing::TempDir() + "dma_ring_capture.raw";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        for (uint32_t n = 0; n < 4096; ++n) {
            uint32_t w = (n + 1) << 8;  // survives the 24-bit converter
            std::fwrite(&w, 4, 1, f);
        }
        std::fclose(f);
    }
    ASSERT_TRUE(sim().setInput(1, sim::InputSignal::file(path)));
    std::remove(path.c_str());

    TestStream s(false, 0, 32, 2, 48000, 1024);
    XdmaChannel* c2h = channel(false);
    ASSERT_EQ(open(s), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    nthost::dma::clearFlushes();
    step(3);
    EXPECT_EQ(c2h->completedCount(), 3u);
    EXPECT_TRUE(flushed(c2h->slot(2)->buffer.mdl, true));  // read from the device before it is copied
    EXPECT_EQ(s.progress.frames, 3u * L);
    for (uint32_t f = 0; f < 3 * L; ++f) {
        ASSERT_EQ(s.word(2 * f + 1), (f + 1) << 8) << f;  // physical input 1 records on channel 1
        ASSERT_EQ(s.word(2 * f + 0), 0u) << f;
    }
    // The captured buffer is handed back silent.
    for (uint32_t w = 0; w < C * L; ++w)
        ASSERT_EQ(dmaWord(c2h->slot(0), w), 0u);
    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
}

// An error the engine records on one descriptor reaches the client with
// the next descriptor's interrupt; that buffer is not handed over and the
// ring runs on.
TEST_F(DmaRing, AnErrorStatusGoesToTheClientInsteadOfTheBuffer)
{
    TestStream s(false, 0, 16, 2, 48000, 1024);
    XdmaChannel* c2h = channel(false);
    ASSERT_EQ(open(s), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    sim::DmaFault fault;
    fault.direction = sim::DmaDirection::C2H;
    fault.statusBits = 1u << 9;  // read error
    fault.afterDescriptors = 1;
    sim().injectDmaError(fault);
    step(3);
    EXPECT_EQ(c2h->completedCount(), 3u);
    // Busy, read error and the next descriptor's completed bit.
    EXPECT_EQ(nthost::log::count("XDMA C2H Channel Error status 0x00000205 for buffer"), 1u);
    EXPECT_EQ(nthost::log::count("OstrelCard::onCaptureError(517) CALLED"), 1u);
    EXPECT_EQ(s.progress.frames, uint64_t(L));  // the first buffer only
    step();
    EXPECT_EQ(s.progress.frames, 2u * L);  // and on it goes
    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
}

// A DPC held back while the card runs on: the backlog passes the ring's
// length, which is reported, and the run processes all of it.
TEST_F(DmaRing, AStalledDpcReportsTheOverflowAndCatchesUp)
{
    TestStream s(true, 0, 16, 2, 48000, 1024);
    XdmaChannel* h2c = channel(true);
    ASSERT_EQ(open(s), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    nthost::io::holdDpcs(true);
    step(25);
    EXPECT_EQ(h2c->completedCount(), 0u);
    nthost::io::holdDpcs(false);
    nthost::quiesce();

    EXPECT_EQ(h2c->completedCount(), 25u);
    EXPECT_EQ(h2c->maxPerRound(), 25u);
    EXPECT_EQ(h2c->maxWaiting(), 25u);
    EXPECT_EQ(nthost::log::count("H2C : new MAX waiting XFer: 25"), 1u);
    // Once per transfer taken while the backlog exceeded 20.
    EXPECT_EQ(nthost::log::count("H2C Buffers ring OVERFLOW !!!!"), 5u);
    EXPECT_FALSE(nthost::log::contains("DESYNCHRONIZED"));
    // Only the first transfer had its status taken by an interrupt of its
    // own; the others (19 of the first round, 4 of the second) carry none
    // and are skipped, while the first is handed over on both its turns.
    EXPECT_EQ(nthost::log::count("WARNING: skip buffer"), 23u);
    EXPECT_EQ(s.progress.frames, 2u * L);

    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    EXPECT_EQ(nthost::log::count("H2C : Max processed transfers/EVENT round : 25, Max Transfers on Event: 25"), 1u);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
}

TEST_F(DmaRing, ACompletionOutOfRingOrderIsReportedAndProcessingGoesOn)
{
    TestStream s(false, 0, 16, 2, 48000, 1024);
    XdmaChannel* c2h = channel(false);
    ASSERT_EQ(open(s), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    step();
    // A transfer lost from the active place: the next one completes where
    // the ring expects the one before it.
    atDispatch([&] { EXPECT_EQ(c2h->advanceActiveTransfer(), c2h->slot(1)); });
    step();
    EXPECT_EQ(nthost::log::count("C2H Buffers ring DESYNCHRONIZED !!!"), 1u);
    EXPECT_EQ(nthost::log::count("Descriptor Rank error: expected: 1, got 2."), 1u);
    EXPECT_EQ(c2h->completedCount(), 2u);
    EXPECT_EQ(c2h->lastRank(), 2u);
    EXPECT_EQ(s.progress.frames, 2u * L);
    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
}

TEST_F(DmaRing, ARestartBeginsAgainAtTheHeadWithTheHardwareCount)
{
    TestStream s(true, 0, 16, 2, 48000, 1024);
    XdmaChannel* h2c = channel(true);
    ASSERT_EQ(open(s), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    step(3);
    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    EXPECT_EQ(h2c->completedCount(), 0u);  // Run's rising edge reset the counter
    EXPECT_EQ(h2c->activeTransfer(), h2c->slot(0));
    EXPECT_EQ(h2c->maxPerRound(), 0u);
    step(2);
    EXPECT_EQ(h2c->completedCount(), 2u);
    EXPECT_EQ(h2c->lastRank(), 1u);
    EXPECT_EQ(s.progress.frames, 5u * L);  // the position went on from where it stopped
    EXPECT_FALSE(nthost::log::contains("DESYNCHRONIZED"));
    EXPECT_FALSE(nthost::log::contains("Rank error"));
    ASSERT_EQ(stop(s), STATUS_SUCCESS);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
}

}  // namespace

namespace {

// Holds the DPC inside the stream's first onFrameMoved until released.
class HeldProgress : public IStreamProgress {
public:
    VOID onFrameMoved() override
    {
        if (!entered.exchange(true))
            while (!released)
                std::this_thread::yield();
        ++frames;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<unsigned> frames{0};
};

template <class Condition>
bool waitFor(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    return condition();
}

// Stops a stream from another thread (stop) while the DPC is held in its
// progress, and checks that the stop returns only after the DPC was released.
template <class Stop>
void expectStopWaitsForRelease(Stop stop, HeldProgress& progress)
{
    const int64_t before = nthost::clock::nowNs();
    std::atomic<bool> returnedEarly{false};
    std::atomic<bool> returned{false};
    std::thread stopper([&] {
        EXPECT_EQ(stop(), STATUS_SUCCESS);
        returnedEarly = !progress.released;
        returned = true;
    });
    // The stop is waiting: its stalls move the virtual clock.
    EXPECT_TRUE(waitFor([&] { return returned || nthost::clock::nowNs() > before; }));
    progress.released = true;
    stopper.join();
    EXPECT_FALSE(returnedEarly);
    nthost::quiesce();
}

// stopStream returns only once the DPC no longer feeds the stream: its
// buffer and position are the stream's again (a close may follow at once).
TEST_F(DmaRing, StopWaitsForTheDpcFeedingTheStream)
{
    TestStream s(true, 0, 16, 2, 48000, 1024);
    HeldProgress progress;
    ASSERT_EQ(card()->openStream(&s.id, &progress, &s.buffer, &s.format), STATUS_SUCCESS);
    ASSERT_EQ(start(s), STATUS_SUCCESS);
    sim().advance(L);
    ASSERT_TRUE(waitFor([&] { return progress.entered.load(); }));

    expectStopWaitsForRelease([&] { return stop(s); }, progress);
    EXPECT_EQ(progress.frames, L);
    ASSERT_EQ(close(s), STATUS_SUCCESS);
}

// The same while another stream of the direction keeps the channel running:
// the stop waits for the DPC's completion run, not for the channel's stop.
TEST_F(DmaRing, StopOfOneOfTwoStreamsWaitsForTheDpcFeedingIt)
{
    TestStream held(true, 0, 16, 2, 48000, 1024);
    TestStream other(true, 1, 16, 2, 48000, 1024);
    HeldProgress progress;
    ASSERT_EQ(card()->openStream(&held.id, &progress, &held.buffer, &held.format), STATUS_SUCCESS);
    ASSERT_EQ(open(other), STATUS_SUCCESS);
    ASSERT_EQ(start(other), STATUS_SUCCESS);
    ASSERT_EQ(start(held), STATUS_SUCCESS);
    sim().advance(L);
    ASSERT_TRUE(waitFor([&] { return progress.entered.load(); }));

    expectStopWaitsForRelease([&] { return stop(held); }, progress);
    EXPECT_EQ(progress.frames, L);
    EXPECT_NE(channel(true)->activeTransfer(), nullptr);  // the other stream runs on
    step();
    EXPECT_EQ(progress.frames, L);
    ASSERT_EQ(close(held), STATUS_SUCCESS);
    ASSERT_EQ(stop(other), STATUS_SUCCESS);
    ASSERT_EQ(close(other), STATUS_SUCCESS);
}

}  // namespace

namespace {

class MadiRing : public StreamTest {
protected:
    MadiRing() : StreamTest(madiConfig()) {}
};

// The 64-channel model's rings: 64-word frames, mono streams on their own
// words; the card consumes playback and records silence.
TEST_F(MadiRing, MonoStreamsRunOnBothRings)
{
    TestStream play(true, 5, 32, 1, 48000, 1024);
    TestStream record(false, 63, 32, 1, 48000, 1024);
    for (uint32_t f = 0; f < 1024; ++f) {
        const uint32_t w = streamWord(f, 0);
        std::memcpy(play.memory.data() + 4 * f, &w, 4);
    }
    std::memset(record.memory.data(), 0xEE, record.memory.size());
    for (TestStream* s : {&play, &record}) {
        ASSERT_EQ(open(*s), STATUS_SUCCESS);
        ASSERT_EQ(start(*s), STATUS_SUCCESS);
    }
    EXPECT_EQ(descriptorWord(channel(true)->slot(0), 4), 64u * L * 4);
    step(2);
    XdmaChannel* h2c = channel(true);
    EXPECT_EQ(h2c->completedCount(), 2u);
    EXPECT_EQ(channel(false)->completedCount(), 2u);
    EXPECT_EQ(play.progress.frames, 2u * L);
    EXPECT_EQ(record.progress.frames, 2u * L);
    for (uint32_t f = 0; f < L; ++f)
        for (uint32_t w = 0; w < 64; ++w)
            ASSERT_EQ(dmaWord(h2c->slot(1), 64 * f + w), w == 5 ? streamWord(L + f, 0) : 0u) << f << " " << w;
    for (uint32_t f = 0; f < 2 * L; ++f)
        ASSERT_EQ(record.word(f), 0u) << f;
    EXPECT_EQ(record.word(2 * L), kUntouched);
    EXPECT_EQ(sim().stats().guestErrors, 0u);
    for (TestStream* s : {&play, &record}) {
        ASSERT_EQ(stop(*s), STATUS_SUCCESS);
        ASSERT_EQ(close(*s), STATUS_SUCCESS);
    }
}

}  // namespace
