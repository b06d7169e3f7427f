// Rings against the sample clock, as the driver runs them: descriptors of
// C x L x 4 bytes finishing after L frames (stepped and on the layer's clock),
// playback through the mixer into the recording bit-exact, a backlog of
// unserviced completions, lasting channel errors, and a card that does no
// work while nothing can see it.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "nthost/device.h"
#include "nthost/io.h"
#include "ring_fixture.h"

namespace simtest {
namespace {

constexpr unsigned kRingLength = 20;  // the driver's ring

// The condition is what is waited for; the bound only ends a hung test.
bool waitFor(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class StreamTest : public RingTest {
protected:
    // Channels per direction: the DMA frame's words.
    unsigned channels() const { return card->config().modelCode == 2 ? 4 : 64; }
    uint32_t descriptorBytes(unsigned frames) const { return channels() * frames * 4; }

    // Both directions started over rings of the driver's length.
    void startBoth(unsigned frames)
    {
        playbackRing = ring(kRingLength, descriptorBytes(frames), false);
        captureRing = ring(kRingLength, descriptorBytes(frames), true);
        start(false, playbackRing, kH2cControl);
        start(true, captureRing, kC2hControl);
    }

    void setRate(uint32_t code) { regs->user(reg::kControl + reg::kCtlClockConfig, code); }

    // Only playback channel k into recording channel k, at 0 dB.
    void routePlaybackToRecording()
    {
        for (uint32_t r = 0; r < reg::kMixerRegisters; ++r)
            regs->user(reg::kMixer + reg::kMixerFirst + 4 * r, 0);
        for (unsigned k = 0; k < 4; ++k) {
            const uint32_t offset = reg::kMixer + reg::mixerRegister(4 + k, k);
            regs->user(offset, regs->user(offset) | reg::kAmpUnity << (k % 2 ? 10 : 0));
        }
    }

    Ring playbackRing, captureRing;
};

struct CompletionCase {
    unsigned model;
    uint32_t rateCode;
    unsigned frames;  // L
};

// Whatever the model, rate and latency, the count rises exactly when the
// L-th frame of a descriptor has moved, every descriptor raising its bit.
TEST_F(StreamTest, DescriptorFinishesAfterExactlyItsFramesStepped)
{
    const CompletionCase cases[] = {{2, 7, 8}, {2, 7, 96}, {2, 15, 8}, {2, 15, 96}, {1, 7, 8}, {1, 7, 96}};
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " rate code " << c.rateCode << " L " << c.frames);
        sim::CardConfig config;
        config.modelCode = c.model;
        mem.reset();
        makeCard(config);
        mem = std::make_unique<HostMemory>(*card);
        setRate(c.rateCode);
        startBoth(c.frames);
        card->advance(c.frames - 1);
        EXPECT_EQ(completed(false), 0u);
        EXPECT_EQ(completed(true), 0u);
        card->advance(1);
        EXPECT_EQ(completed(false), 1u);
        EXPECT_EQ(completed(true), 1u);
        EXPECT_EQ(readAndClear(false), 1u | reg::kStDescCompleted);
        EXPECT_EQ(readAndClear(true), 1u | reg::kStDescCompleted);
        card->advance((kRingLength - 1) * c.frames);  // the rest of the ring
        EXPECT_EQ(completed(false), kRingLength);
        EXPECT_EQ(completed(true), kRingLength);
        card->advance(c.frames);  // and round again
        EXPECT_EQ(completed(false), kRingLength + 1);
        EXPECT_EQ(completed(true), kRingLength + 1);
        EXPECT_EQ(card->stats().c2hFramesDropped, 0u);
        EXPECT_EQ(card->stats().guestErrors, 0u);
    }
}

// On the layer's clock the machine's card finishes a descriptor when L
// frames at its current rate have elapsed, and its thread raises the
// interrupt without any register being read.
TEST_F(StreamTest, DescriptorFinishesAfterItsFramesOfTheCurrentRate)
{
    struct Case {
        uint32_t rateCode, rateHz;
        unsigned frames;
    } cases[] = {{7, 48000, 8}, {7, 48000, 96}, {15, 96000, 8}, {15, 96000, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rateHz << " Hz, L " << c.frames);
        mem.reset();
        makeCard(sim::CardConfig{});
        mem = std::make_unique<HostMemory>(*card);
        setRate(c.rateCode);
        ASSERT_EQ(card->sampleRate(), c.rateHz);
        card->startRealTime();
        startBoth(c.frames);
        const double frameNs = 1e9 / c.rateHz;
        const int64_t t0 = now();
        auto at = [&](double frames) { wait(t0 + int64_t(frames * frameNs) - now()); };

        at(c.frames - 0.5);
        EXPECT_EQ(completed(false), 0u);
        at(c.frames + 0.5);
        ASSERT_TRUE(waitFor([&] { return card->stats().messagesSent == 2; }));  // one per direction
        EXPECT_EQ(completed(false), 1u);
        EXPECT_EQ(completed(true), 1u);
        readAndClear(false);
        readAndClear(true);
        at(3 * c.frames - 0.5);
        EXPECT_EQ(completed(true), 2u);
        at(3 * c.frames + 0.5);
        ASSERT_TRUE(waitFor([&] { return card->stats().messagesSent >= 4; }));
        EXPECT_EQ(completed(false), 3u);
        EXPECT_EQ(completed(true), 3u);
        card->stopRealTime();
    }
}

// The card moves 32-bit words: whatever a driver packs into them (16 or 24
// bits at the top of the word, or all 32) comes back unchanged through the
// mixer at 0 dB, down to the full-scale and smallest values.
TEST_F(StreamTest, PlaybackReachesTheRecordingBitExact)
{
    struct Format {
        const char* name;
        unsigned bits;
    } formats[] = {{"16-bit", 16}, {"24-bit", 24}, {"32-bit", 32}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        mem.reset();
        makeCard(sim::CardConfig{});
        mem = std::make_unique<HostMemory>(*card);
        routePlaybackToRecording();
        constexpr unsigned kFrames = 16;
        startBoth(kFrames);
        const unsigned shift = 32 - f.bits;
        const uint32_t top = f.bits == 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1;
        // extremes first, then a pattern that changes every bit position
        const uint32_t special[] = {top >> 1, (top >> 1) + 1, top, 1, 0};
        for (unsigned d = 0; d < kRingLength; ++d)
            for (uint32_t w = 0; w < kFrames * 4; ++w) {
                const uint32_t n = d * kFrames * 4 + w;
                const uint32_t sample = n < 5 ? special[n] : (n * 2654435761u) & top;
                playbackRing.buffers[d].setWord(w, sample << shift);
            }
        card->advance(kRingLength * kFrames);
        ASSERT_EQ(completed(true), kRingLength);
        for (unsigned d = 0; d < kRingLength; ++d)
            ASSERT_EQ(std::memcmp(captureRing.buffers[d].va, playbackRing.buffers[d].va, kFrames * kFrameBytes), 0)
                << "descriptor " << d;
        // and the playback reached the physical outputs only where routed: nowhere
        EXPECT_EQ(card->lastFrame().outputs, (std::array<int32_t, 4>{}));
    }
}

// A driver-like interrupt routine that takes the status and queues its DPC,
// and a DPC that compares the hardware count with what it processed.
struct Driver {
    Regs* regs = nullptr;
    KDPC dpc{};
    std::atomic<int> interrupts{0};
    std::atomic<int> dpcRuns{0};
    uint32_t processed = 0;  // the driver's count
    uint32_t maxWaiting = 0;
};

BOOLEAN driverIsr(PKINTERRUPT, PVOID context, ULONG)
{
    auto* d = static_cast<Driver*>(context);
    d->regs->xdma(reg::kC2h + reg::kChStatusRc);
    ++d->interrupts;
    KeInsertQueueDpc(&d->dpc, nullptr, nullptr);
    return TRUE;
}

void driverDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto* d = static_cast<Driver*>(context);
    const uint32_t hw = d->regs->xdma(reg::kC2h + reg::kChCompleted);
    d->maxWaiting = std::max(d->maxWaiting, hw - d->processed);
    d->processed = hw;
    ++d->dpcRuns;
}

// Completion interrupts keep coming while the DPCs are held; the ring goes
// on round (the card cannot know what the host consumed), the count counts
// every descriptor, and the capture buffers hold the latest round. The DPC,
// once it runs, finds more descriptors finished than the ring has.
TEST_F(StreamTest, HeldDpcsLeaveABacklogLargerThanTheRing)
{
    const std::string ramp = tempPath("ramp.raw");
    {
        FILE* f = std::fopen(ramp.c_str(), "wb");
        for (uint32_t n = 0; n < 4096; ++n) {
            const uint32_t w = testWord(n);
            std::fwrite(&w, 4, 1, f);
        }
        std::fclose(f);
    }
    ASSERT_TRUE(card->setInput(3, sim::InputSignal::file(ramp)));  // factory routing: input 3 to recording 3

    Driver driver;
    driver.regs = regs.get();
    KeInitializeDpc(&driver.dpc, driverDpc, &driver);
    PVOID connection = nullptr;
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_MESSAGE_BASED;
    p.MessageBased.PhysicalDeviceObject = card->bus().pdo();
    p.MessageBased.ConnectionContext.Generic = &connection;
    p.MessageBased.MessageServiceRoutine = driverIsr;
    p.MessageBased.ServiceContext = &driver;
    p.MessageBased.SpinLock = &lock;
    p.MessageBased.SynchronizeIrql = 8;
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);

    constexpr unsigned kDescriptors = 4, kFrames = 16, kRounds = 3;
    Ring r = ring(kDescriptors, kFrames * kFrameBytes, true);
    start(true, r, kC2hControl);
    nthost::io::holdDpcs(true);
    for (int n = 1; n <= int(kDescriptors * kRounds); ++n) {
        card->advance(kFrames);
        ASSERT_TRUE(waitFor([&] { return driver.interrupts == n; })) << n;  // one interrupt per descriptor
    }
    EXPECT_EQ(driver.dpcRuns, 0);
    EXPECT_EQ(completed(true), kDescriptors * kRounds);
    for (unsigned d = 0; d < kDescriptors; ++d)  // each buffer holds its frames of the last round
        EXPECT_EQ(r.buffers[d].word(3), testWord((kRounds - 1) * kDescriptors * kFrames + d * kFrames)) << d;
    nthost::io::holdDpcs(false);
    KeFlushQueuedDpcs();
    EXPECT_EQ(driver.dpcRuns, 1);
    EXPECT_EQ(driver.maxWaiting, kDescriptors * kRounds);  // larger than the ring: the overrun
    EXPECT_EQ(card->stats().c2hFramesDropped, 0u);         // the card itself lost nothing

    IO_DISCONNECT_INTERRUPT_PARAMETERS d{};
    d.Version = p.Version;
    d.ConnectionContext.Generic = connection;
    IoDisconnectInterruptEx(&d);
    std::remove(ramp.c_str());
}

// A lasting channel error stops a busy engine at once with the bits in its
// status (an interrupt only where the mask has them), stops every restart
// at its first descriptor, and once ended lets the channel run again.
TEST_F(StreamTest, LastingChannelErrorStopsTheChannelUntilEnded)
{
    struct Case {
        sim::DmaDirection direction;
        uint32_t bits;
        bool masked;       // the error bits in the interrupt enable mask
        uint32_t recorded; // what the status keeps: the bits the control enables
    } cases[] = {{sim::DmaDirection::C2H, reg::kStReadErrorUr, false, reg::kStReadErrorUr},
                 {sim::DmaDirection::C2H, reg::kStReadErrorUr, true, reg::kStReadErrorUr},
                 {sim::DmaDirection::C2H, reg::kStWriteErrorUr, false, 0},  // not enabled by the capture control
                 {sim::DmaDirection::H2C, reg::kStWriteErrorUr | reg::kStDescErrorUr, false,
                  reg::kStWriteErrorUr | reg::kStDescErrorUr}};
    for (const Case& c : cases) {
        const bool c2h = c.direction == sim::DmaDirection::C2H;
        SCOPED_TRACE(testing::Message() << (c2h ? "C2H" : "H2C") << " bits 0x" << std::hex << c.bits);
        mem.reset();
        makeCard(sim::CardConfig{});
        mem = std::make_unique<HostMemory>(*card);
        Ring r = ring(4, 16 * kFrameBytes, c2h);
        start(c2h, r, c2h ? kC2hControl : kH2cControl);
        if (c.masked)
            regs->xdma(base(c2h) + reg::kChIntMaskSet, c.bits);
        card->advance(8);  // mid-descriptor
        const uint64_t messages = card->stats().messagesSent;

        card->setXdmaError(c.direction, c.bits);
        EXPECT_EQ(status(c2h), c.recorded);  // not busy; Run stays set
        EXPECT_TRUE(regs->xdma(base(c2h) + reg::kChControl) & reg::kRun);
        EXPECT_EQ(card->stats().messagesSent, messages + (c.masked ? 1 : 0));
        card->advance(64);
        EXPECT_EQ(completed(c2h), 0u);

        // a restart fails again at its first descriptor
        regs->xdma(base(c2h) + reg::kChControlClear, reg::kRun);
        regs->xdma(base(c2h) + reg::kChControlSet, reg::kRun);
        EXPECT_EQ(status(c2h), 1u);  // busy until the stream needs its first descriptor
        card->advance(1);
        EXPECT_EQ(status(c2h), c.recorded);

        card->setXdmaError(c.direction, 0);
        EXPECT_EQ(status(c2h), c.recorded);  // recorded bits stay until the host clears them
        regs->xdma(base(c2h) + reg::kChControlClear, reg::kRun);
        regs->xdma(base(c2h) + reg::kChControlSet, reg::kRun);
        card->advance(16);
        EXPECT_EQ(completed(c2h), 1u);
        EXPECT_EQ(status(c2h), 1u | reg::kStDescCompleted);
    }
}

// With no ring running and nothing tapped, stepping the clock far computes
// nothing: only the count moves. A read then computes the idle time's last
// second and counts the rest at its average, so a sine's level over the
// whole window still reads true, and the sample counter counts every frame.
TEST_F(StreamTest, IdleCardComputesNothingUntilRead)
{
    const std::string ramp = tempPath("idle_ramp.raw");
    {
        FILE* f = std::fopen(ramp.c_str(), "wb");
        for (uint32_t n = 0; n < 997; ++n) {  // a length that does not divide the idle time
            const uint32_t w = testWord(n);
            std::fwrite(&w, 4, 1, f);
        }
        std::fclose(f);
    }
    for (unsigned k = 0; k < 3; ++k)
        ASSERT_TRUE(card->setInput(k, sim::InputSignal::sine(1000 + 100 * k, -6)));
    ASSERT_TRUE(card->setInput(3, sim::InputSignal::file(ramp)));
    const uint64_t computed = card->stats().framesComputed;
    constexpr uint32_t kIdle = 48000 * 600;  // ten minutes at 48 kHz
    for (int n = 0; n < 10; ++n)
        card->advance(kIdle / 10);
    EXPECT_EQ(card->stats().framesComputed, computed);
    EXPECT_EQ(card->stats().frames, uint64_t(kIdle));

    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlSampleCounter), kIdle);
    EXPECT_LE(card->stats().framesComputed, computed + 48000);
    // input 0 is meter channel 4: the window from power-on to this read
    const uint32_t acc = regs->user(reg::kMeters + reg::kMeterFirst + 8 * 4);
    const double level = 20 * std::log10(double(acc) * 65536.0 / kIdle) - 138;
    EXPECT_NEAR(level, -6 - 3.01, 0.05);
    // the generators stand where every frame would have left them
    const sim::Frame last = card->lastFrame();
    const double phase = std::fmod(1000.0 * (kIdle - 1) / 48000.0, 1.0);
    EXPECT_NEAR(last.inputs[0] / 2147483648.0, std::pow(10.0, -6 / 20.0) * std::sin(2 * M_PI * phase), 1e-5);
    EXPECT_EQ(uint32_t(last.inputs[3]), testWord((kIdle - 1) % 997));
    std::remove(ramp.c_str());

    // Frames a ring moves are computed as they elapse.
    const uint64_t before = card->stats().framesComputed;
    Ring r = ring(2, 16 * kFrameBytes, false);
    start(false, r, kH2cControl);
    card->advance(32);
    EXPECT_EQ(card->stats().framesComputed, before + 32);
}

// Silence in, silence out: with every input silent and no ring running the
// card counts the frames and computes none, exactly (meters read nothing).
// A clip threshold of 0 flags silence too, so then the frames are computed.
TEST_F(StreamTest, SilenceIsCountedNotComputed)
{
    card->advance(480000);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlSampleCounter), 480000u);
    for (unsigned ch = 0; ch < 16; ++ch)
        EXPECT_EQ(regs->user(reg::kMeters + reg::kMeterFirst + 8 * ch), 0u) << ch;
    EXPECT_EQ(regs->user(reg::kMeters + reg::kMeterClipFlags), 0u);
    EXPECT_EQ(card->stats().framesComputed, 0u);

    regs->user(reg::kMeters + reg::kMeterThreshold, 0);
    card->advance(10);
    for (unsigned ch = 0; ch < 16; ++ch)
        regs->user(reg::kMeters + reg::kMeterFirst + 8 * ch);
    EXPECT_EQ(regs->user(reg::kMeters + reg::kMeterClipFlags), 0xFFFFu);
    EXPECT_EQ(card->stats().framesComputed, 10u);
}

}  // namespace
}  // namespace simtest
