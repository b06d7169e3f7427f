/*
 * Runs one DMA channel: it walks the descriptor list in host memory and copies audio frames
 * between that memory and the card. Setting Run calls start(), which latches the list address;
 * after that the engine advances only when pull() or push() asks stream() for a frame. stream()
 * loads descriptors with fetch(), moves bytes and calls finish() for each completed one, which
 * writes the host records and decides whether the engine goes on. A partly used descriptor stays
 * in current_ between frames. Status bits recorded on the way become the interrupt source that the
 * owner polls.
 */
#include "xdma_channel.h"

#include <algorithm>
#include <cstring>

#include "card_log.h"
#include "le_bytes.h"
#include "nthost/dma.h"

namespace sim {
namespace {

constexpr unsigned kMaxDescriptorsPerFrame = 64;  // bounds a ring of empty descriptors

}  // namespace

// The channel block: H2C and C2H differ in their identifier and in the
// control bits they have (C2H's bit 27 switches off the completion record).
std::vector<XdmaChannel::Info> XdmaChannel::channelTable(bool c2h)
{
    const uint32_t controlBits = c2h ? reg::kC2hControlBits : reg::kH2cControlBits;
    // Handlers belong to the stored register, so setting Run through the W1S offset also reaches
    // controlWritten(), and both status offsets go through statusValue(). They differ in clearing:
    // one needs ones written, the other clears on a host read.
    return {
        {.name = "identifier", .offset = reg::kChId,
         .reset = reg::xdmaIdentifier(c2h ? reg::kTargetC2h : reg::kTargetH2c, true)},
        {.name = "control", .offset = reg::kChControl, .writable = controlBits,
         .afterWrite = &XdmaChannel::controlWritten},
        {.name = "control W1S", .offset = reg::kChControlSet, .w1s = controlBits, .viewOf = reg::kChControl},
        {.name = "control W1C", .offset = reg::kChControlClear, .w1c = controlBits, .viewOf = reg::kChControl},
        {.name = "status", .offset = reg::kChStatus, .w1c = reg::kStatusBits, .value = &XdmaChannel::statusValue},
        {.name = "status, clear on read", .offset = reg::kChStatusRc, .cor = reg::kStatusBits, .viewOf = reg::kChStatus},
        {.name = "completed descriptor count", .offset = reg::kChCompleted},
        {.name = "alignments", .offset = reg::kChAlignments, .reset = reg::kChAlignmentsValue},
        {.name = "poll-mode write-back address low", .offset = reg::kChPollLow, .writable = 0xFFFFFFFF},
        {.name = "poll-mode write-back address high", .offset = reg::kChPollHigh, .writable = 0xFFFFFFFF},
        {.name = "interrupt enable mask", .offset = reg::kChIntMask, .writable = reg::kStatusBits},
        {.name = "interrupt enable mask W1S", .offset = reg::kChIntMaskSet, .w1s = reg::kStatusBits,
         .viewOf = reg::kChIntMask},
        {.name = "interrupt enable mask W1C", .offset = reg::kChIntMaskClear, .w1c = reg::kStatusBits,
         .viewOf = reg::kChIntMask},
    };
}

std::vector<XdmaChannel::Info> XdmaChannel::sgdmaTable(bool c2h)
{
    return {
        {.name = "identifier", .offset = reg::kChId,
         .reset = reg::xdmaIdentifier(c2h ? reg::kTargetC2hSgdma : reg::kTargetH2cSgdma, true)},
        {.name = "first descriptor address low", .offset = reg::kSgDescLow, .writable = 0xFFFFFFFF},
        {.name = "first descriptor address high", .offset = reg::kSgDescHigh, .writable = 0xFFFFFFFF},
        {.name = "adjacent descriptors", .offset = reg::kSgAdjacent, .writable = reg::kSgAdjacentBits},
        {.name = "credits", .offset = reg::kSgCredits, .afterWrite = &XdmaChannel::creditsWritten},
    };
}

const std::vector<XdmaChannel::Info>& XdmaChannel::channelTableOf(bool c2h)
{
    // The register blocks keep only a span of their table, so the tables must outlive the
    // channels. Function-local statics do that and are built once per direction.
    static const std::vector<Info> h2c = channelTable(false), c2hTable = channelTable(true);
    return c2h ? c2hTable : h2c;
}

const std::vector<XdmaChannel::Info>& XdmaChannel::sgdmaTableOf(bool c2h)
{
    static const std::vector<Info> h2c = sgdmaTable(false), c2hTable = sgdmaTable(true);
    return c2h ? c2hTable : h2c;
}

XdmaChannel::XdmaChannel(bool c2h, const CardLog& log)
    : c2h_(c2h),
      log_(log),
      regs_(*this, channelTableOf(c2h), reg::kChannelBytes),
      sgdma_(*this, sgdmaTableOf(c2h), reg::kChannelBytes)
{
    reset();
}

void XdmaChannel::reset()
{
    // No register handlers run here, so the engine state is cleared separately. An error set by
    // setError(), a waiting injected fault and the descriptor total are kept.
    regs_.reset();
    sgdma_.reset();
    engine_ = Engine::Idle;
    current_.reset();
    nextAddress_ = 0;
    adjacentLeft_ = 0;
}

uint64_t XdmaChannel::framesToFinish(size_t frameBytes) const
{
    if (!busy())
        return 0;
    // With no descriptor loaded its length is unknown, so the next frame must be looked at.
    if (!current_ || frameBytes == 0)
        return 1;
    const uint64_t left = current_->length - current_->done;
    // Rounds up to whole frames: 1000 bytes left at 256 per frame give 4. An empty descriptor
    // still needs one frame to be finished.
    return std::max<uint64_t>(1, (left + frameBytes - 1) / frameBytes);
}

bool XdmaChannel::interruptSource() const
{
    return (regs_.at(reg::kChStatus) & regs_.at(reg::kChIntMask) & reg::kStatusBits) != 0;
}

uint64_t XdmaChannel::pollAddress() const
{
    return uint64_t(regs_.at(reg::kChPollHigh)) << 32 | regs_.at(reg::kChPollLow);
}

// A write adds credits, up to the counter's size; a read gives those left.
void XdmaChannel::creditsWritten(unsigned, uint32_t old, uint32_t written)
{
    // The credits register has no writable bits, so the write has left the stored count alone and
    // the sum is formed here. Excess credits are dropped at the maximum.
    credits() = std::min<uint32_t>(old + (written & reg::kSgCreditsMax), reg::kSgCreditsMax);
}

// Run's rising edge starts the engine; its falling edge lets the descriptor
// in flight finish, then the engine goes idle.
void XdmaChannel::controlWritten(unsigned, uint32_t old, uint32_t)
{
    // The new state is taken from the register, not from the written value, which for the W1S and
    // W1C views is only a mask of bits to change.
    const uint32_t now = control();
    if (!(old & reg::kRun) && (now & reg::kRun)) {
        start();
    } else if ((old & reg::kRun) && !(now & reg::kRun) && engine_ == Engine::Running) {
        if (current_) {
            // fetch() refuses to load in this state, so no further descriptor starts; finish()
            // makes the engine idle.
            engine_ = Engine::Draining;
        } else {
            stopEngine();
            record(reg::kStIdleStopped);
        }
    }
}

void XdmaChannel::start()
{
    status() = 0;
    regs_.at(reg::kChCompleted) = 0;
    // The list address is copied once per start, so the host must program the descriptor registers
    // before it sets Run.
    nextAddress_ = uint64_t(sgdma_.at(reg::kSgDescHigh)) << 32 | sgdma_.at(reg::kSgDescLow);
    adjacentLeft_ = sgdma_.at(reg::kSgAdjacent);
    current_.reset();
    engine_ = Engine::Running;
}

// A bad bus address is the guest's error: logged, recorded in the status,
// and the engine stops.
void XdmaChannel::fail(uint32_t bits, const char* what, uint64_t address)
{
    log_.guestError("%s %s at bus address 0x%llx", c2h_ ? "C2H" : "H2C", what, (unsigned long long)address);
    record(bits);
    stopEngine();
}

void XdmaChannel::setError(uint32_t statusBits)
{
    // The error lasts until it is set to 0. A busy engine stops at once; an idle one reports it at
    // its first fetch after Run rises, since start() clears the status.
    error_ = statusBits & reg::kStatusBits;
    if (error_ && busy()) {
        record(error_);
        stopEngine();  // Run stays set, as after any error
    }
}

bool XdmaChannel::fetch(bool halted, bool creditMode)
{
    // Halt and missing credits are not errors: the engine stays running and tries again with the
    // next frame.
    if (engine_ != Engine::Running || halted || (creditMode && credits() == 0))
        return false;
    if (error_) {
        record(error_);
        stopEngine();
        return false;
    }
    uint8_t raw[reg::kDescBytes];
    if (!nthost::dma::read(nextAddress_, raw, sizeof raw)) {
        fail(reg::kStDescErrorUr, "descriptor fetch failed", nextAddress_);
        return false;
    }
    Descriptor d;
    d.address = nextAddress_;
    d.control = le32(raw);
    d.length = le32(raw + 4) & reg::kDescLengthBits;
    d.source = le64(raw + 8);
    d.destination = le64(raw + 16);
    d.next = le64(raw + 24);
    if (d.control >> 16 != reg::kDescMagic) {
        fail(reg::kStMagicStopped, "descriptor without magic", d.address);
        return false;
    }
    if (creditMode)
        --credits();
    // The rest of a block of adjacent descriptors follows contiguously; the
    // last one's next pointer and next-adjacent count lead to the next block.
    if (adjacentLeft_ > 0) {
        // With 2 adjacent descriptors left, this one and the next are followed contiguously; the
        // third finds 0 left and uses its next pointer.
        nextAddress_ = d.address + reg::kDescBytes;
        --adjacentLeft_;
    } else {
        nextAddress_ = d.next;
        adjacentLeft_ = (d.control >> reg::kDescAdjacentShift) & reg::kSgAdjacentBits;
    }
    current_ = d;
    return true;
}

void XdmaChannel::finish()
{
    // Copied because clearing current_ destroys the original, while the steps below still need its
    // control bits and addresses.
    const Descriptor d = *current_;
    current_.reset();
    const uint32_t completed = ++regs_.at(reg::kChCompleted);
    ++descriptorsDone_;

    bool faulted = false, halt = false;
    if (fault_) {
        // A value of 2 lets two descriptors finish normally and strikes the third. The fault fires
        // once, so its halt flag is saved before it is dropped.
        if (fault_->afterDescriptors == 0) {
            faulted = true;
            halt = fault_->halt;
            record(fault_->statusBits);
            fault_.reset();
        } else {
            --fault_->afterDescriptors;
        }
    }

    if (c2h_ && !(control() & reg::kCtlNoStreamWriteback)) {
        // The card's stream never ends a packet, so the EOP flag stays 0.
        uint8_t wb[8];
        // A C2H transfer does not read its source address as data; it names the place in host
        // memory for this record of the bytes moved.
        put32(wb, reg::kWritebackMagic << 16);
        put32(wb + 4, d.done);
        if (!nthost::dma::write(d.source, wb, sizeof wb)) {
            fail(reg::kStWriteErrorUr, "completion record write failed", d.source);
            return;
        }
    }
    if (d.control & reg::kDescCompleted) {
        if (!faulted)
            record(reg::kStDescCompleted);
        if (control() & reg::kCtlPollWriteback) {
            uint8_t wb[4];
            // The error flag shares the word with the count, so the count's own bit there is
            // masked out first.
            put32(wb, (completed & ~reg::kPollError) | (faulted ? reg::kPollError : 0));
            if (!nthost::dma::write(pollAddress(), wb, sizeof wb)) {
                fail(reg::kStWriteErrorUr, "poll-mode write-back failed", pollAddress());
                return;
            }
        }
    }
    // The descriptor's stop bit takes precedence: a draining engine that meets it records the
    // descriptor stop, not the idle stop.
    if (d.control & reg::kDescStop) {
        record(reg::kStDescStopped);
        stopEngine();  // Run stays set
    } else if (halt) {
        stopEngine();
    } else if (engine_ == Engine::Draining) {
        stopEngine();
        record(reg::kStIdleStopped);
    }
}

size_t XdmaChannel::stream(uint8_t* into, const uint8_t* from, size_t bytes, bool halted, bool creditMode)
{
    size_t moved = 0;
    // Each pass serves at most one descriptor, so the limit counts those with data too, not just
    // empty ones.
    for (unsigned guard = 0; moved < bytes && engine_ != Engine::Idle && guard < kMaxDescriptorsPerFrame; ++guard) {
        if (!current_ && !fetch(halted, creditMode))
            break;
        Descriptor& d = *current_;
        // A 1024-byte frame meeting a descriptor with 300 bytes left takes 300 here, and the
        // following descriptor supplies up to 724.
        size_t n = std::min<size_t>(bytes - moved, d.length - d.done);
        if (n > 0) {
            // H2C reads its source address, C2H writes its destination.
            const uint64_t host = (c2h_ ? d.destination : d.source) + d.done;
            const bool ok = c2h_ ? nthost::dma::write(host, from + moved, n) : nthost::dma::read(host, into + moved, n);
            if (!ok) {
                fail(c2h_ ? reg::kStWriteErrorUr : reg::kStReadErrorUr,
                     c2h_ ? "write of host memory failed" : "read of host memory failed", host);
                break;
            }
            d.done += uint32_t(n);
            moved += n;
        }
        if (d.done == d.length) {
            // A packet end closes a playback frame: the next packet starts a
            // new one. The recording stream never ends a packet.
            const bool closesFrame = !c2h_ && (d.control & reg::kDescEop);
            // closesFrame has to be worked out before this call, which clears current_ and leaves
            // d dangling.
            finish();
            if (closesFrame && moved > 0 && moved < bytes)
                break;
        }
    }
    return moved;
}

void XdmaChannel::pull(uint8_t* frame, size_t bytes, bool halted, bool creditMode)
{
    const size_t filled = stream(frame, nullptr, bytes, halted, creditMode);
    // Whatever the host did not supply plays as silence: if a packet ends after 100 bytes of a
    // 192-byte frame, the last 92 are zeroed. An idle engine gives a whole frame of zeros.
    std::memset(frame + filled, 0, bytes - filled);
}

bool XdmaChannel::push(const uint8_t* frame, size_t bytes, bool halted, bool creditMode)
{
    // False also covers a partly taken frame; the bytes moved before the stop remain in host
    // memory.
    return stream(nullptr, frame, bytes, halted, creditMode) == bytes;
}

}  // namespace sim
