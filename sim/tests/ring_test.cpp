// The descriptor engine: rings moving known words both ways, completion
// records, the Stop, Completed and EOP bits, Run, errors and interrupts.
#include <cstdio>

#include "ring_fixture.h"

namespace simtest {
namespace {

// Runs descriptor rings against the simulated card and checks what reaches the outputs or the host
// buffers, along with completion counts, status bits and interrupt messages. A test builds a ring,
// may overwrite single descriptors to provoke a case, starts the channel and then advances the
// card by frames; a descriptor of kLength completes after 16 of them. start() rewrites the
// channel's credits, adjacency and fetch halt, so tests that alter these for a running channel do
// so after it. Reading the status through readAndClear() stands for the driver's interrupt work
// and lets the next completion send a message.
constexpr uint32_t kLength = 16 * kFrameBytes;  // 16 frames per descriptor

// Word w of buffer i of a playback ring whose buffers hold n words each
// carries testWord(n i + w): the stream counts up across the buffers.
void fillPlayback(Ring& r)
{
    // With 64 words per buffer, word 0 of buffer 1 is testWord(64), or 0x4100.
    for (size_t i = 0; i < r.buffers.size(); ++i)
        for (uint32_t w = 0; w < r.buffers[i].size / 4; ++w)
            r.buffers[i].setWord(w, testWord(uint32_t(i) * (r.buffers[i].size / 4) + w));
}

TEST_F(RingTest, PlaybackRingFeedsTheOutputsFrameByFrame)
{
    Ring r = ring(4, kLength, false);
    fillPlayback(r);
    start(false, r, kH2cControl);
    for (uint32_t frame = 0; frame < 80; ++frame) {  // once round the ring and on
        card->advance(1);
        sim::Frame f = card->lastFrame();
        // Four buffers hold 64 frames, so frame 64 must bring the first buffer's data again. Frame
        // 17 takes its words from 68 on, which is word 4 of buffer 1.
        uint32_t n = frame % 64;
        for (unsigned k = 0; k < 4; ++k) {
            ASSERT_EQ(uint32_t(f.playback[k]), testWord(4 * n + k)) << frame;
            ASSERT_EQ(f.outputs[k], f.playback[k]);  // factory routing: playback k to output k
        }
        if (frame % 16 == 15) {
            // The count keeps rising past the ring's length: it is 5 after 80 frames, not back at
            // 1.
            EXPECT_EQ(completed(false), frame / 16 + 1);
            // The status has to be taken in each round, or the completions after the first would
            // send no message.
            EXPECT_EQ(readAndClear(false), 1u | reg::kStDescCompleted);  // busy, descriptor completed
        }
    }
    EXPECT_EQ(card->stats().messagesSent, 5u);  // one per descriptor whose status was taken
    EXPECT_EQ(card->stats().guestErrors, 0u);
}

TEST_F(RingTest, UntakenStatusRaisesNoFurtherMessage)
{
    Ring r = ring(4, kLength, false);
    start(false, r, kH2cControl);
    card->advance(64);
    EXPECT_EQ(completed(false), 4u);
    // The completed bit stayed set after the first descriptor, so the other three completions
    // raised nothing new.
    EXPECT_EQ(card->stats().messagesSent, 1u);
    readAndClear(false);
    card->advance(16);
    EXPECT_EQ(card->stats().messagesSent, 2u);
}

TEST_F(RingTest, CaptureRingCarriesTheRecordingAndItsCompletionRecords)
{
    const std::string path = tempPath("capture.raw");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        // One 32-bit sample per word; the 48 frames captured below use the first 48 of them.
        for (uint32_t n = 0; n < 64; ++n) {
            uint32_t w = testWord(n);
            std::fwrite(&w, 4, 1, f);
        }
        std::fclose(f);
    }
    ASSERT_TRUE(card->setInput(1, sim::InputSignal::file(path)));
    // The card needs the path only during setInput, so the file can go before any frame is played.
    std::remove(path.c_str());

    Ring r = ring(3, kLength, true);
    start(true, r, kC2hWithRecords);
    card->advance(48);
    EXPECT_EQ(completed(true), 3u);
    for (size_t i = 0; i < 3; ++i) {
        for (uint32_t f = 0; f < 16; ++f) {
            // A frame is four words, one per recording channel, so channel 1 sits at 4f + 1.
            // Channel 0 has no signal and stays zero.
            ASSERT_EQ(r.buffers[i].word(4 * f + 1), testWord(uint32_t(i) * 16 + f));  // input 1 -> recording 1
            ASSERT_EQ(r.buffers[i].word(4 * f + 0), 0u);
        }
        // Records are 32 bytes apart, 8 words, though only two are written: a marker word and the
        // byte count, 256 here.
        EXPECT_EQ(r.records.word(8 * i), 0x52B40000u);
        EXPECT_EQ(r.records.word(8 * i + 1), kLength);
        EXPECT_EQ(r.records.word(8 * i + 2), 0u);  // a record is two words
    }
}

TEST_F(RingTest, StreamWriteBackCanBeSwitchedOff)
{
    Ring r = ring(2, kLength, true);
    start(true, r, kC2hControl);
    card->advance(32);
    EXPECT_EQ(completed(true), 2u);
    EXPECT_EQ(r.records.word(0), 0u);
    // Word 9 is the length field of the second record. This control value differs from the one
    // with records only in bit 27.
    EXPECT_EQ(r.records.word(9), 0u);
}

TEST_F(RingTest, StopDescriptorStopsTheEngineWithRunSet)
{
    Ring r = ring(3, kLength, false);
    // The low bits 0x13 are Stop, Completed and EOP. The link to descriptor 2 is valid, so it is
    // the Stop bit that ends the run.
    putDescriptor(r.descriptors, 1, 0xAD4B0013, kLength, r.buffers[1].bus, 0, r.descriptors.bus + 64);
    start(false, r, kH2cControl);
    card->advance(100);
    // The stopping descriptor is itself transferred and counted; the remaining 68 frames move
    // nothing.
    EXPECT_EQ(completed(false), 2u);
    EXPECT_EQ(status(false), reg::kStDescStopped | reg::kStDescCompleted);  // not busy
    EXPECT_TRUE(regs->xdma(reg::kH2c + reg::kChControl) & reg::kRun);
    // a rising Run starts again from the first descriptor with the count at 0
    regs->xdma(reg::kH2c + reg::kChControlClear, 1);
    // Run is still set after the stop, so it must be cleared first; setting it again alone would
    // give no rising edge.
    regs->xdma(reg::kH2c + reg::kChControlSet, 1);
    EXPECT_EQ(completed(false), 0u);
    // The restart also wiped the stopped and completed bits; only busy is left.
    EXPECT_EQ(status(false), 1u);
    card->advance(16);
    EXPECT_EQ(completed(false), 1u);
}

TEST_F(RingTest, ClearingRunFinishesTheDescriptorInFlight)
{
    Ring r = ring(4, kLength, false);
    start(false, r, kH2cControl);
    card->advance(8);
    regs->xdma(reg::kH2c + reg::kChControlClear, 1);
    EXPECT_EQ(status(false) & 1, 1u);  // still busy
    // 15 of the 16 frames are now through, so the descriptor must still be uncounted.
    card->advance(7);
    EXPECT_EQ(completed(false), 0u);
    card->advance(1);
    EXPECT_EQ(completed(false), 1u);
    EXPECT_EQ(status(false), reg::kStDescCompleted | reg::kStIdleStopped);
    card->advance(32);
    // Two more descriptors' worth of time changes nothing: no new descriptor was begun after Run
    // was cleared.
    EXPECT_EQ(completed(false), 1u);
}

TEST_F(RingTest, ClearingRunWhileWaitingGoesIdleAtOnce)
{
    Ring r = ring(2, kLength, false);
    start(false, r, kH2cControl);
    // Must follow start(), which clears this halt bit. No frame has passed yet, so the channel
    // holds no descriptor.
    regs->xdma(reg::kSgdmaCommon + reg::kSgcHaltSet, 1);  // no descriptor gets fetched
    card->advance(4);
    regs->xdma(reg::kH2c + reg::kChControlClear, 1);
    // No advance is needed here, unlike when a descriptor is in flight.
    EXPECT_EQ(status(false), reg::kStIdleStopped);
}

TEST_F(RingTest, DescriptorWithoutMagicStopsTheEngine)
{
    Ring r = ring(3, kLength, false);
    // The upper half should be 0xAD4B. The Completed bit is set as usual, so the wrong magic alone
    // stops the engine.
    putDescriptor(r.descriptors, 1, 0x12340002, kLength, r.buffers[1].bus, 0, r.descriptors.bus + 64);
    start(false, r, kH2cControl);
    card->advance(40);
    EXPECT_EQ(completed(false), 1u);
    // Descriptor 0 finished normally before the bad one was met, which is why its completed bit is
    // there too.
    EXPECT_EQ(status(false), reg::kStDescCompleted | reg::kStMagicStopped);
    EXPECT_EQ(card->stats().guestErrors, 1u);
}

TEST_F(RingTest, BadBufferAddressIsAReadError)
{
    Ring r = ring(2, kLength, false);
    // Bus address 0x10 belongs to no buffer the test allocated, so the fetch of the data fails
    // while the descriptor itself is good.
    putDescriptor(r.descriptors, 0, kCompleted, kLength, 0x10, 0, r.descriptors.bus + 32);
    start(false, r, kH2cControl);
    card->advance(4);
    // The whole status: neither busy nor completed is set.
    EXPECT_EQ(status(false), reg::kStReadErrorUr);
    EXPECT_EQ(card->lastFrame().playback[0], 0);
    EXPECT_EQ(card->stats().guestErrors, 1u);
}

TEST_F(RingTest, InjectedErrorReplacesTheCompletion)
{
    // Both rounds use the same card, so each one has to leave the channel stopped.
    for (bool halt : {false, true}) {
        SCOPED_TRACE(halt ? "halting" : "running on");
        Ring r = ring(4, kLength, false);
        start(false, r, kH2cControl);
        // The 1 lets the first descriptor through; the error hits the second.
        card->injectDmaError({sim::DmaDirection::H2C, reg::kStReadErrorUr, 1, halt});
        card->advance(16);
        EXPECT_EQ(readAndClear(false), 1u | reg::kStDescCompleted);
        const uint64_t messages = card->stats().messagesSent;
        card->advance(16);
        // The failed descriptor still counts, although its completed bit is replaced by the error
        // bit.
        EXPECT_EQ(completed(false), 2u);
        EXPECT_EQ(readAndClear(false), (halt ? 0u : 1u) | reg::kStReadErrorUr);
        EXPECT_EQ(card->stats().messagesSent, messages);  // errors are not in the interrupt mask
        card->advance(16);
        // Running on, the third descriptor completes; halted, the count stays at 2.
        EXPECT_EQ(completed(false), halt ? 2u : 3u);
        regs->xdma(reg::kH2c + reg::kChControlClear, 1);
        // Lets a descriptor in flight finish, so that the next round starts from an idle engine.
        card->advance(16);
    }
}

TEST_F(RingTest, HeldInterruptsLeaveAsOneMessage)
{
    Ring r = ring(4, kLength, false);
    start(false, r, kH2cControl);
    card->holdInterrupts(true);
    // Status is taken after each descriptor, so without the hold each round would have sent a
    // message of its own.
    for (int i = 0; i < 6; ++i) {
        card->advance(16);
        readAndClear(false);
    }
    card->advance(16);
    EXPECT_EQ(card->stats().messagesSent, 0u);
    // Six rounds plus one more descriptor: holding messages back does not slow the engine.
    EXPECT_EQ(completed(false), 7u);  // the backlog the driver will find
    card->holdInterrupts(false);
    EXPECT_EQ(card->stats().messagesSent, 1u);
}

TEST_F(RingTest, MaskedChannelRaisesNothing)
{
    Ring r = ring(2, kLength, false);
    start(false, r, kH2cControl);
    regs->xdma(reg::kIrq + reg::kIrqChanMaskClear, 1);
    card->advance(16);
    // The request register shows sources after the mask, so the completion is hidden here although
    // the channel has recorded it.
    EXPECT_EQ(regs->xdma(reg::kIrq + reg::kIrqChanRequest), 0u);
    EXPECT_EQ(card->stats().messagesSent, 0u);
    regs->xdma(reg::kIrq + reg::kIrqChanMaskSet, 1);  // the pending source now rises
    EXPECT_EQ(regs->xdma(reg::kIrq + reg::kIrqChanRequest), 1u);
    EXPECT_EQ(card->stats().messagesSent, 1u);
}

// Handed to the interrupt routine as its context. The counters are atomic because the routine may
// run on another thread than the test; regs is borrowed from the fixture.
struct IsrCount {
    Regs* regs;
    std::atomic<int> calls{0};
    std::atomic<uint32_t> lastRequest{0};
};

BOOLEAN countingIsr(PKINTERRUPT, PVOID context, ULONG)
{
    auto* c = static_cast<IsrCount*>(context);
    // Read before the status is taken, since clearing the status withdraws the request.
    c->lastRequest = c->regs->xdma(reg::kIrq + reg::kIrqChanRequest);
    // Read for its side effect: without it the status would stay set and later completions would
    // send no message.
    c->regs->xdma(reg::kC2h + reg::kChStatusRc);
    ++c->calls;
    return TRUE;
}

TEST_F(RingTest, MessagesReachTheConnectedRoutine)
{
    IsrCount count;
    count.regs = regs.get();
    PVOID context = nullptr;
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = CONNECT_MESSAGE_BASED;
    p.MessageBased.PhysicalDeviceObject = card->bus().pdo();
    // Receives the connection's handle, which the disconnect below needs.
    p.MessageBased.ConnectionContext.Generic = &context;
    p.MessageBased.MessageServiceRoutine = countingIsr;
    p.MessageBased.ServiceContext = &count;
    p.MessageBased.SpinLock = &lock;
    p.MessageBased.SynchronizeIrql = 8;
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);

    Ring r = ring(4, kLength, true);
    start(true, r, kC2hControl);
    for (int i = 0; i < 3; ++i) {
        card->advance(16);
        // Lets the routine finish before the next descriptor completes; otherwise two completions
        // could share one call and the count would fall short of 3.
        nthost::quiesce();
    }
    EXPECT_EQ(count.calls, 3);
    EXPECT_EQ(count.lastRequest, 2u);  // C2H channel 0 is request bit 1

    IO_DISCONNECT_INTERRUPT_PARAMETERS d{};
    d.Version = p.Version;
    d.ConnectionContext.Generic = context;
    // Must happen before the test returns, because the routine's context and spin lock live on
    // this stack.
    IoDisconnectInterruptEx(&d);
}

TEST_F(RingTest, AdjacentDescriptorsAreFetchedAsABlock)
{
    Ring r = ring(4, kLength, false);
    fillPlayback(r);
    for (unsigned i = 0; i < 3; ++i)  // next pointers inside the block lead nowhere
        putDescriptor(r.descriptors, i, kCompleted, kLength, r.buffers[i].bus, 0, 0x40);
    // Bits 8 and up give the number of descriptors that follow directly after the one pointed to.
    // From here the ring goes back to descriptor 0 with three more behind it, so the dead links in
    // 0 to 2 are not followed.
    putDescriptor(r.descriptors, 3, kCompleted | 3u << 8, kLength, r.buffers[3].bus, 0, r.descriptors.bus);
    start(false, r, kH2cControl);
    // start() sets the adjacent count to 0 and raises Run, so the count is written afterwards and
    // Run raised again to make the first fetch use it.
    regs->xdma(reg::kH2cSgdma + reg::kSgAdjacent, 3);
    regs->xdma(reg::kH2c + reg::kChControlClear, 1);
    regs->xdma(reg::kH2c + reg::kChControlSet, 1);
    // Twice round the ring: the first pass relies on the register's count, the second on the one
    // in descriptor 3.
    for (uint32_t frame = 0; frame < 128; ++frame) {
        card->advance(1);
        ASSERT_EQ(uint32_t(card->lastFrame().playback[0]), testWord(4 * (frame % 64))) << frame;
    }
    EXPECT_EQ(card->stats().guestErrors, 0u);
}

TEST_F(RingTest, FramesSpanDescriptorsOfAnyLength)
{
    // Six words each, so both buffers together make three whole frames.
    Ring r = ring(2, 24, false);  // a frame and a half each
    fillPlayback(r);
    start(false, r, kH2cControl);
    for (uint32_t frame = 0; frame < 6; ++frame) {
        card->advance(1);
        // Frame 1 takes words 4 and 5 from the first buffer and 6 and 7 from the second. Six
        // frames go round twice, completing four descriptors.
        for (unsigned k = 0; k < 4; ++k)
            ASSERT_EQ(uint32_t(card->lastFrame().playback[k]), testWord((4 * frame + k) % 12)) << frame;
    }
    EXPECT_EQ(completed(false), 4u);
}

TEST_F(RingTest, PacketEndClosesThePlaybackFrame)
{
    Ring r = ring(2, 24, false);
    fillPlayback(r);
    // The same lengths as in the previous test, but the first descriptor now ends a packet in the
    // middle of frame 1.
    putDescriptor(r.descriptors, 0, kCompleted | reg::kDescEop, 24, r.buffers[0].bus, 0, r.descriptors.bus + 32);
    start(false, r, kH2cControl);
    card->advance(2);
    sim::Frame f = card->lastFrame();
    EXPECT_EQ(uint32_t(f.playback[0]), testWord(4));
    EXPECT_EQ(uint32_t(f.playback[1]), testWord(5));
    EXPECT_EQ(f.playback[2], 0);  // the packet ended: the rest of the frame is silence
    card->advance(1);
    // Word 6 opens a new frame instead of filling channel 2 of the one before.
    EXPECT_EQ(uint32_t(card->lastFrame().playback[0]), testWord(6));  // the next packet starts a frame
}

TEST_F(RingTest, FetchHaltPausesTheChannelItNames)
{
    Ring r = ring(2, kLength, false);
    start(false, r, kH2cControl);
    regs->xdma(reg::kSgdmaCommon + reg::kSgcHaltSet, 1);
    card->advance(32);
    EXPECT_EQ(completed(false), 0u);
    EXPECT_EQ(status(false) & 1, 1u);  // running, waiting for its fetch
    regs->xdma(reg::kSgdmaCommon + reg::kSgcHaltClear, 1);
    // The channel resumes by itself once the halt is lifted; Run is not touched.
    card->advance(16);
    EXPECT_EQ(completed(false), 1u);

    // bit 1 halts H2C channel 1, which this card does not have: C2H runs on
    Ring c = ring(2, kLength, true);
    start(true, c, kC2hControl);
    regs->xdma(reg::kSgdmaCommon + reg::kSgcHaltSet, 2);
    card->advance(16);
    EXPECT_EQ(completed(true), 1u);
}

TEST_F(RingTest, CreditModeFetchesOnlyWithCredits)
{
    Ring r = ring(4, kLength, false);
    regs->xdma(reg::kSgdmaCommon + reg::kSgcCreditSet, 1);
    start(false, r, kH2cControl);
    // Given after start(), which sets the credits to 0. In 64 frames four descriptors could
    // complete, but two credits allow only two.
    regs->xdma(reg::kH2cSgdma + reg::kSgCredits, 2);
    card->advance(64);
    EXPECT_EQ(completed(false), 2u);
    // One more credit buys exactly one more descriptor, so the count goes from 2 to 3.
    regs->xdma(reg::kH2cSgdma + reg::kSgCredits, 1);
    card->advance(64);
    EXPECT_EQ(completed(false), 3u);
    EXPECT_EQ(regs->xdma(reg::kH2cSgdma + reg::kSgCredits), 0u);
}

TEST_F(RingTest, PollModeWriteBackCarriesTheCount)
{
    Ring r = ring(2, kLength, false);
    HostMemory::Buffer wb = mem->alloc(4);
    regs->xdma(reg::kH2c + reg::kChPollLow, uint32_t(wb.bus));
    regs->xdma(reg::kH2c + reg::kChPollHigh, uint32_t(wb.bus >> 32));
    start(false, r, kH2cControl | reg::kCtlPollWriteback);
    // Three descriptors on a ring of two: the value written back is the running count, not a
    // position in the ring.
    card->advance(48);
    EXPECT_EQ(wb.word(0), 3u);
}

TEST_F(RingTest, RecordingFramesWithoutADescriptorAreCounted)
{
    Ring r = ring(2, kLength, true);
    // A Stop descriptor that fills one buffer. For capture the source field holds the record's
    // address and the destination the buffer.
    putDescriptor(r.descriptors, 0, 0xAD4B0013, kLength, r.records.bus, r.buffers[0].bus, r.descriptors.bus + 32);
    start(true, r, kC2hControl);
    // 16 frames fill the only descriptor; the 10 after it find none and are counted as dropped.
    card->advance(16 + 10);
    EXPECT_EQ(card->stats().c2hFramesDropped, 10u);
    EXPECT_EQ(card->stats().c2hDescriptors, 1u);
}

}  // namespace
}  // namespace simtest
