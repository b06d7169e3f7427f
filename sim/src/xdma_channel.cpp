#include "xdma_channel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "le_bytes.h"
#include "nthost/dma.h"
#include "sim/registers.h"

namespace sim {
namespace {

// 23:16 address alignment 1 byte, 15:8 length granularity 1 byte, 7:0 64 address bits
constexpr uint32_t kAlignments = 0x00010140;
constexpr unsigned kMaxDescriptorsPerFrame = 64;  // bounds a ring of empty descriptors

}  // namespace

XdmaChannel::XdmaChannel(bool c2h, GuestError guestError) : c2h_(c2h), guestError_(std::move(guestError)) {}

uint32_t XdmaChannel::read(uint32_t offset)
{
    uint32_t v = peek(offset);
    if (offset == reg::kChStatusRc)
        status_ = 0;
    return v;
}

uint32_t XdmaChannel::peek(uint32_t offset) const
{
    switch (offset) {
    case reg::kChId: return reg::kXdmaIdBase | (c2h_ ? 1u : 0u) << 16 | reg::kXdmaStream | reg::kXdmaVersion;
    case reg::kChControl:
    case reg::kChControlSet:
    case reg::kChControlClear: return control_;
    case reg::kChStatus:
    case reg::kChStatusRc: return status_ | (busy() ? 1u : 0u);
    case reg::kChCompleted: return completed_;
    case reg::kChAlignments: return kAlignments;
    case reg::kChPollLow: return uint32_t(pollAddress_);
    case reg::kChPollHigh: return uint32_t(pollAddress_ >> 32);
    case reg::kChIntMask:
    case reg::kChIntMaskSet:
    case reg::kChIntMaskClear: return intMask_;
    default: return 0;
    }
}

void XdmaChannel::write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case reg::kChControl: setControl(value); break;
    case reg::kChControlSet: setControl(control_ | value); break;
    case reg::kChControlClear: setControl(control_ & ~value); break;
    case reg::kChStatus: status_ &= ~(value & reg::kStatusBits); break;
    case reg::kChPollLow: pollAddress_ = (pollAddress_ & ~0xFFFFFFFFull) | value; break;
    case reg::kChPollHigh: pollAddress_ = (pollAddress_ & 0xFFFFFFFFull) | uint64_t(value) << 32; break;
    case reg::kChIntMask: intMask_ = value & reg::kStatusBits; break;
    case reg::kChIntMaskSet: intMask_ |= value & reg::kStatusBits; break;
    case reg::kChIntMaskClear: intMask_ &= ~value; break;
    default: break;
    }
}

uint32_t XdmaChannel::peekSgdma(uint32_t offset) const
{
    switch (offset) {
    case reg::kChId: return reg::kXdmaIdBase | (c2h_ ? 5u : 4u) << 16 | reg::kXdmaStream | reg::kXdmaVersion;
    case reg::kSgDescLow: return uint32_t(firstDescriptor_);
    case reg::kSgDescHigh: return uint32_t(firstDescriptor_ >> 32);
    case reg::kSgAdjacent: return adjacent_;
    case reg::kSgCredits: return credits_;
    default: return 0;
    }
}

void XdmaChannel::writeSgdma(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case reg::kSgDescLow: firstDescriptor_ = (firstDescriptor_ & ~0xFFFFFFFFull) | value; break;
    case reg::kSgDescHigh: firstDescriptor_ = (firstDescriptor_ & 0xFFFFFFFFull) | uint64_t(value) << 32; break;
    case reg::kSgAdjacent: adjacent_ = value & 0x3F; break;
    case reg::kSgCredits: credits_ = std::min<uint32_t>(credits_ + (value & 0x3FF), 0x3FF); break;  // writes add credits
    default: break;
    }
}

bool XdmaChannel::interruptSource() const { return (status_ & intMask_ & reg::kStatusBits) != 0; }

// Run's rising edge starts the engine; its falling edge lets the descriptor
// in flight finish, then the engine goes idle.
void XdmaChannel::setControl(uint32_t value)
{
    const uint32_t old = control_;
    control_ = value & (c2h_ ? 0x0FFFFFFF : 0x07FFFFFF);
    if (!(old & reg::kRun) && (control_ & reg::kRun)) {
        start();
    } else if ((old & reg::kRun) && !(control_ & reg::kRun) && engine_ == Engine::Running) {
        if (current_) {
            engine_ = Engine::Draining;
        } else {
            stopEngine();
            record(reg::kStIdleStopped);
        }
    }
}

void XdmaChannel::start()
{
    status_ = 0;
    completed_ = 0;
    nextAddress_ = firstDescriptor_;
    adjacentLeft_ = adjacent_;
    current_.reset();
    engine_ = Engine::Running;
}

void XdmaChannel::fail(uint32_t bits, const std::string& what, uint64_t address)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s %s at bus address 0x%llx", c2h_ ? "C2H" : "H2C", what.c_str(),
                  (unsigned long long)address);
    guestError_(text);
    record(bits);
    stopEngine();
}

bool XdmaChannel::fetch(bool halted, bool creditMode)
{
    if (engine_ != Engine::Running || halted || (creditMode && credits_ == 0))
        return false;
    uint8_t raw[reg::kDescBytes];
    if (!nthost::dma::read(nextAddress_, raw, sizeof raw)) {
        fail(reg::kStDescErrorUr, "descriptor fetch failed", nextAddress_);
        return false;
    }
    Descriptor d;
    d.address = nextAddress_;
    d.control = le32(raw);
    d.length = le32(raw + 4) & 0x0FFFFFFF;
    d.source = le64(raw + 8);
    d.destination = le64(raw + 16);
    d.next = le64(raw + 24);
    if (d.control >> 16 != reg::kDescMagic) {
        fail(reg::kStMagicStopped, "descriptor without magic", d.address);
        return false;
    }
    if (creditMode)
        --credits_;
    // The rest of a block of adjacent descriptors follows contiguously; the
    // last one's next pointer and next-adjacent count lead to the next block.
    if (adjacentLeft_ > 0) {
        nextAddress_ = d.address + reg::kDescBytes;
        --adjacentLeft_;
    } else {
        nextAddress_ = d.next;
        adjacentLeft_ = (d.control >> 8) & 0x3F;
    }
    current_ = d;
    return true;
}

void XdmaChannel::finish()
{
    const Descriptor d = *current_;
    current_.reset();
    ++completed_;
    ++descriptorsDone_;

    bool faulted = false, halt = false;
    if (fault_) {
        if (fault_->afterDescriptors == 0) {
            faulted = true;
            halt = fault_->halt;
            record(fault_->statusBits);
            fault_.reset();
        } else {
            --fault_->afterDescriptors;
        }
    }

    if (c2h_ && !(control_ & reg::kCtlNoStreamWriteback)) {
        // The card's stream never ends a packet, so the EOP flag stays 0.
        uint8_t wb[8];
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
        if (control_ & reg::kCtlPollWriteback) {
            uint8_t wb[4];
            put32(wb, (completed_ & 0x7FFFFFFF) | (faulted ? 0x80000000u : 0));
            if (!nthost::dma::write(pollAddress_, wb, sizeof wb)) {
                fail(reg::kStWriteErrorUr, "poll-mode write-back failed", pollAddress_);
                return;
            }
        }
    }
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
    for (unsigned guard = 0; moved < bytes && engine_ != Engine::Idle && guard < kMaxDescriptorsPerFrame; ++guard) {
        if (!current_ && !fetch(halted, creditMode))
            break;
        Descriptor& d = *current_;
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
    std::memset(frame + filled, 0, bytes - filled);
}

bool XdmaChannel::push(const uint8_t* frame, size_t bytes, bool halted, bool creditMode)
{
    return stream(nullptr, frame, bytes, halted, creditMode) == bytes;
}

}  // namespace sim
