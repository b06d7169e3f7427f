/*
 * Decodes BAR 1 accesses into the register blocks of one H2C and one C2H channel and the shared
 * IRQ, config and SGDMA common blocks, and turns channel status into interrupt messages. Host
 * accesses pass through route() to a block, while pullPlayback() and pushRecording() move audio
 * frames through the channel engines under the halt and credit bits of the common block. Reads,
 * writes, frame transfers and setError() can all change a channel's interrupt source, so each ends
 * in updateIrq(), which compares the request with the levels it saw last.
 */
#include "xdma.h"

#include <algorithm>

#include "sim/registers.h"

namespace sim {
namespace {

// SGDMA common bit of channel n: H2C channels at bits 3:0, C2H at 19:16.
uint32_t commonBit(unsigned n) { return n == 0 ? 1u << 0 : 1u << 16; }

}  // namespace

// Channel request and pending are both computed by channelRequest(), so their stored words are not
// used and the host sees sources already masked. The W1S and W1C entries are views of the mask:
// reading them returns the mask itself.
const Xdma::Info Xdma::kIrqRegisters[] = {
    {.name = "identifier", .offset = reg::kBlockIdentifier, .reset = reg::xdmaIdentifier(reg::kTargetIrq, false)},
    {.name = "user interrupt enable mask", .offset = reg::kIrqUserMask, .writable = reg::kIrqUserBits},
    {.name = "user interrupt enable W1S", .offset = reg::kIrqUserMaskSet, .w1s = reg::kIrqUserBits,
     .viewOf = reg::kIrqUserMask},
    {.name = "user interrupt enable W1C", .offset = reg::kIrqUserMaskClear, .w1c = reg::kIrqUserBits,
     .viewOf = reg::kIrqUserMask},
    {.name = "channel interrupt enable mask", .offset = reg::kIrqChanMask, .writable = reg::kIrqChannelBits},
    {.name = "channel interrupt enable W1S", .offset = reg::kIrqChanMaskSet, .w1s = reg::kIrqChannelBits,
     .viewOf = reg::kIrqChanMask},
    {.name = "channel interrupt enable W1C", .offset = reg::kIrqChanMaskClear, .w1c = reg::kIrqChannelBits,
     .viewOf = reg::kIrqChanMask},
    {.name = "user interrupt request", .offset = reg::kIrqUserRequest},  // the card raises no user interrupt
    {.name = "channel interrupt request", .offset = reg::kIrqChanRequest, .value = &Xdma::channelRequest},
    {.name = "user interrupt pending", .offset = reg::kIrqUserPending},
    {.name = "channel interrupt pending", .offset = reg::kIrqChanPending, .value = &Xdma::channelRequest},
    {.name = "user vectors", .offset = reg::kIrqUserVectors, .count = 4, .writable = reg::kVectorBits},
    {.name = "channel vectors", .offset = reg::kIrqChanVectors, .count = 2, .writable = reg::kVectorBits},
};

const Xdma::Info Xdma::kConfigRegisters[] = {
    {.name = "identifier", .offset = reg::kBlockIdentifier, .reset = reg::xdmaIdentifier(reg::kTargetConfig, false)},
    {.name = "max payload", .offset = reg::kCfgPayload, .value = &Xdma::payload},
    {.name = "max read request", .offset = reg::kCfgReadRequest, .value = &Xdma::readRequest},
    {.name = "system id", .offset = reg::kCfgSystemId},
    {.name = "MSI enable", .offset = reg::kCfgMsiEnable, .reset = reg::kCfgMsiEnabled},  // MSI, not MSI-X
    {.name = "data width", .offset = reg::kCfgDataWidth, .reset = reg::kCfgDataWidth128},
    {.name = "user max payload", .offset = reg::kCfgUserPayload, .reset = reg::kCfgUserSizeReset,
     .writable = reg::kCfgSizeBits, .value = &Xdma::userPayload},
    {.name = "user max read request", .offset = reg::kCfgUserReadRequest, .reset = reg::kCfgUserSizeReset,
     .writable = reg::kCfgSizeBits, .value = &Xdma::userReadRequest},
};

const Xdma::Info Xdma::kCommonRegisters[] = {
    {.name = "identifier", .offset = reg::kBlockIdentifier, .reset = reg::xdmaIdentifier(reg::kTargetSgdmaCommon, false)},
    {.name = "descriptor fetch halt", .offset = reg::kSgcHalt, .writable = reg::kSgcChannelBits},
    {.name = "descriptor fetch halt W1S", .offset = reg::kSgcHaltSet, .w1s = reg::kSgcChannelBits,
     .viewOf = reg::kSgcHalt},
    {.name = "descriptor fetch halt W1C", .offset = reg::kSgcHaltClear, .w1c = reg::kSgcChannelBits,
     .viewOf = reg::kSgcHalt},
    {.name = "credit mode", .offset = reg::kSgcCredit, .writable = reg::kSgcChannelBits},
    {.name = "credit mode W1S", .offset = reg::kSgcCreditSet, .w1s = reg::kSgcChannelBits, .viewOf = reg::kSgcCredit},
    {.name = "credit mode W1C", .offset = reg::kSgcCreditClear, .w1c = reg::kSgcChannelBits,
     .viewOf = reg::kSgcCredit},
};

Xdma::Xdma(const XdmaLink& link, Signal signal, const CardLog& log)
    : link_(link),
      signal_(std::move(signal)),
      h2c_(false, log),
      c2h_(true, log),
      irq_(*this, kIrqRegisters, reg::kXdmaBlockBytes),
      config_(*this, kConfigRegisters, reg::kXdmaBlockBytes),
      common_(*this, kCommonRegisters, reg::kXdmaBlockBytes)
{
    // The register blocks start with all words zero; this loads the reset values of the tables,
    // such as the identifiers.
    reset();
}

void Xdma::reset()
{
    h2c_.reset();
    c2h_.reset();
    irq_.reset();
    config_.reset();
    common_.reset();
    // Forgetting the levels sends nothing, but makes the next active source count as a new edge.
    // An interrupt hold in force and the message count survive a reset.
    level_[0] = level_[1] = false;
    heldEdge_ = false;
}

const RegisterSpace* Xdma::route(uint32_t offset, uint32_t& inBlock) const
{
    // The cast is sound because the other overload only looks up a block and modifies nothing, and
    // the result becomes const again.
    return const_cast<Xdma*>(this)->route(offset, inBlock);
}

RegisterSpace* Xdma::route(uint32_t offset, uint32_t& inBlock)
{
    // Splitting the offset with masks needs a block size that is a power of two. inBlock is set
    // even when no block decodes the offset.
    const uint32_t block = offset & ~(reg::kXdmaBlockBytes - 1);
    inBlock = offset & (reg::kXdmaBlockBytes - 1);
    const bool firstChannel = inBlock < reg::kChannelBytes;  // this card has channel 0 only
    switch (block) {
    case reg::kH2c: return firstChannel ? &h2c_.registers() : nullptr;
    case reg::kC2h: return firstChannel ? &c2h_.registers() : nullptr;
    case reg::kH2cSgdma: return firstChannel ? &h2c_.sgdmaRegisters() : nullptr;
    case reg::kC2hSgdma: return firstChannel ? &c2h_.sgdmaRegisters() : nullptr;
    case reg::kIrq: return &irq_;
    case reg::kConfig: return &config_;
    case reg::kSgdmaCommon: return &common_;
    default: return nullptr;  // MSI-X table and unused space
    }
}

uint32_t Xdma::read(uint32_t offset)
{
    uint32_t r;
    RegisterSpace* space = route(offset, r);
    const uint32_t v = space ? space->read(r) : 0;
    updateIrq();  // reading a clear-on-read status drops its source
    return v;
}

uint32_t Xdma::peek(uint32_t offset) const
{
    uint32_t r;
    const RegisterSpace* space = route(offset, r);
    return space ? space->peek(r) : 0;
}

void Xdma::write(uint32_t offset, uint32_t value)
{
    uint32_t r;
    if (RegisterSpace* space = route(offset, r))
        space->write(r, value);
    // A write can raise a request without any transfer: enabling a mask bit while its status bit
    // is already set is a rising edge and sends a message here.
    updateIrq();
}

// Bits 6-4 the effective size: the smaller of programmed and negotiated.
uint32_t Xdma::userPayload(unsigned, uint32_t programmed) const
{
    // The shift binds tighter than the OR, so the programmed code stays in the low bits:
    // programmed 2 with a negotiated code of 1 reads as 0x12.
    return std::min(programmed, link_.payloadCode & 7) << 4 | programmed;
}

uint32_t Xdma::userReadRequest(unsigned, uint32_t programmed) const
{
    return std::min(programmed, link_.readRequestCode & 7) << 4 | programmed;
}

// Index 0 is H2C and 1 is C2H. Both bits are looked up afresh for each frame, so a host write
// takes effect with the next pull or push.
bool Xdma::halted(unsigned n) const { return common_.at(reg::kSgcHalt) & commonBit(n); }
bool Xdma::creditMode(unsigned n) const { return common_.at(reg::kSgcCredit) & commonBit(n); }

void Xdma::pullPlayback(uint8_t* frame, size_t bytes)
{
    h2c_.pull(frame, bytes, halted(0), creditMode(0));
    updateIrq();
}

bool Xdma::pushRecording(const uint8_t* frame, size_t bytes)
{
    // The result is true only if the whole frame was taken. The interrupt update must follow the
    // transfer, which may have recorded completion or error status.
    bool taken = c2h_.push(frame, bytes, halted(1), creditMode(1));
    updateIrq();
    return taken;
}

void Xdma::inject(const DmaFault& fault) { (fault.direction == DmaDirection::H2C ? h2c_ : c2h_).inject(fault); }

uint64_t Xdma::framesToNextFinish(size_t frameBytes) const
{
    const uint64_t a = h2c_.framesToFinish(frameBytes), b = c2h_.framesToFinish(frameBytes);
    // Zero means an idle engine and must not win the minimum: with 0 and 5 the OR yields 5, with 3
    // and 5 the minimum yields 3, and two idle engines give 0.
    return a && b ? std::min(a, b) : a | b;
}

void Xdma::setError(DmaDirection d, uint32_t statusBits)
{
    (d == DmaDirection::H2C ? h2c_ : c2h_).setError(statusBits);
    updateIrq();
}

uint32_t Xdma::error(DmaDirection d) const { return (d == DmaDirection::H2C ? h2c_ : c2h_).error(); }

uint64_t Xdma::descriptorsDone(DmaDirection d) const
{
    return (d == DmaDirection::H2C ? h2c_ : c2h_).descriptorsDone();
}

// H2C channel 0 is request bit 0, C2H channel 0 bit 1.
uint32_t Xdma::channelRequest(unsigned, uint32_t) const
{
    uint32_t sources = (h2c_.interruptSource() ? 1u : 0u) | (c2h_.interruptSource() ? 2u : 0u);
    return sources & irq_.at(reg::kIrqChanMask);
}

// The one place a message leaves: when a channel's request rises. With one
// message allocated, every vector maps onto message 0.
void Xdma::updateIrq()
{
    const uint32_t request = channelRequest();
    for (unsigned n = 0; n < 2; ++n) {
        bool level = request & (1u << n);
        // Only a rise sends. A second descriptor completing while the request is still high adds
        // no message; the host must first clear the status or mask, so that the level falls here.
        if (level && !level_[n])
            send(n);
        level_[n] = level;
    }
}

void Xdma::send(unsigned n)
{
    // The level is still tracked during a hold, so only the fact that some edge occurred has to be
    // remembered.
    if (held_) {
        heldEdge_ = true;
        return;
    }
    // Each vector register packs four channels, one per byte: channel 1 takes its vector from bit
    // 8 upward of the first register. The modulo folds it into the allocated messages, and a count
    // of 0 is caught before the division.
    uint32_t vector = (irq_.at(reg::kIrqChanVectors, n / 4) >> (8 * (n % 4))) & reg::kVectorField;
    ++messages_;
    signal_(link_.messageCount ? vector % link_.messageCount : 0);
}

void Xdma::holdInterrupts(bool hold)
{
    held_ = hold;
    if (hold || !heldEdge_)
        return;
    // If each held request has dropped again by now, no message is sent. Otherwise the lowest
    // channel still high sends one, and the host finds the other in the request register.
    heldEdge_ = false;
    for (unsigned n = 0; n < 2; ++n)
        if (level_[n]) {
            send(n);
            return;  // one message for what was held back
        }
}

}  // namespace sim
