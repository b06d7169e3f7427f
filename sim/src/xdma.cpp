#include "xdma.h"

#include <algorithm>

#include "sim/registers.h"

namespace sim {
namespace {

uint32_t blockId(uint32_t target) { return reg::kXdmaIdBase | target << 16 | reg::kXdmaVersion; }

// SGDMA common bit of channel n: H2C channels at bits 3:0, C2H at 19:16.
uint32_t commonBit(unsigned n) { return n == 0 ? 1u << 0 : 1u << 16; }

}  // namespace

Xdma::Xdma(const XdmaLink& link, Signal signal, XdmaChannel::GuestError guestError)
    : link_(link), signal_(std::move(signal)), h2c_(false, guestError), c2h_(true, guestError)
{
}

uint32_t Xdma::read(uint32_t offset)
{
    uint32_t v;
    if (offset < 0x2000 && (offset & 0xFFF) < 0x100) {
        v = channel(offset >> 12).read(offset & 0xFF);
        updateInterrupts();
    } else {
        v = peek(offset);
    }
    return v;
}

uint32_t Xdma::peek(uint32_t offset) const
{
    const uint32_t block = offset & 0xF000, r = offset & 0xFFF;
    switch (block) {
    case reg::kH2c:
    case reg::kC2h: return r < 0x100 ? channel(block >> 12).peek(r) : 0;
    case reg::kH2cSgdma:
    case reg::kC2hSgdma: return r < 0x100 ? channel((block - reg::kH2cSgdma) >> 12).peekSgdma(r) : 0;
    case reg::kIrq: return peekIrq(r);
    case reg::kConfig: return peekConfig(r);
    case reg::kSgdmaCommon:
        switch (r) {
        case 0x00: return blockId(6);
        case reg::kSgcHalt:
        case reg::kSgcHaltSet:
        case reg::kSgcHaltClear: return halt_;
        case reg::kSgcCredit:
        case reg::kSgcCreditSet:
        case reg::kSgcCreditClear: return credit_;
        default: return 0;
        }
    default: return 0;  // MSI-X table and unused space
    }
}

uint32_t Xdma::peekIrq(uint32_t r) const
{
    switch (r) {
    case 0x00: return blockId(2);
    case reg::kIrqUserMask:
    case reg::kIrqUserMaskSet:
    case reg::kIrqUserMaskClear: return userMask_;
    case reg::kIrqChanMask:
    case reg::kIrqChanMaskSet:
    case reg::kIrqChanMaskClear: return channelMask_;
    case reg::kIrqUserRequest:
    case reg::kIrqUserPending: return 0;  // the card raises no user interrupt
    case reg::kIrqChanRequest:
    case reg::kIrqChanPending: return channelRequest();
    default:
        if (r >= reg::kIrqUserVectors && r < reg::kIrqUserVectors + 16)
            return userVectors_[(r - reg::kIrqUserVectors) / 4];
        if (r >= reg::kIrqChanVectors && r < reg::kIrqChanVectors + 8)
            return channelVectors_[(r - reg::kIrqChanVectors) / 4];
        return 0;
    }
}

uint32_t Xdma::peekConfig(uint32_t r) const
{
    switch (r) {
    case 0x00: return blockId(3);
    case reg::kCfgPayload: return link_.payloadCode & 7;
    case reg::kCfgReadRequest: return link_.readRequestCode & 7;
    case reg::kCfgSystemId: return 0;
    case reg::kCfgMsiEnable: return 1;      // MSI enabled, MSI-X not
    case reg::kCfgDataWidth: return 1;      // 128-bit AXI data path
    case reg::kCfgUserPayload: return std::min(userPayload_, link_.payloadCode & 7) << 4 | userPayload_;
    case reg::kCfgUserReadRequest: return std::min(userReadRequest_, link_.readRequestCode & 7) << 4 | userReadRequest_;
    default: return 0;
    }
}

void Xdma::write(uint32_t offset, uint32_t value)
{
    const uint32_t block = offset & 0xF000, r = offset & 0xFFF;
    switch (block) {
    case reg::kH2c:
    case reg::kC2h:
        if (r < 0x100)
            channel(block >> 12).write(r, value);
        break;
    case reg::kH2cSgdma:
    case reg::kC2hSgdma:
        if (r < 0x100)
            channel((block - reg::kH2cSgdma) >> 12).writeSgdma(r, value);
        break;
    case reg::kIrq:
        switch (r) {
        case reg::kIrqUserMask: userMask_ = value & 0xFFFF; break;
        case reg::kIrqUserMaskSet: userMask_ |= value & 0xFFFF; break;
        case reg::kIrqUserMaskClear: userMask_ &= ~value; break;
        case reg::kIrqChanMask: channelMask_ = value & 0xFF; break;
        case reg::kIrqChanMaskSet: channelMask_ |= value & 0xFF; break;
        case reg::kIrqChanMaskClear: channelMask_ &= ~value; break;
        default:
            if (r >= reg::kIrqUserVectors && r < reg::kIrqUserVectors + 16)
                userVectors_[(r - reg::kIrqUserVectors) / 4] = value & 0x1F1F1F1F;
            else if (r >= reg::kIrqChanVectors && r < reg::kIrqChanVectors + 8)
                channelVectors_[(r - reg::kIrqChanVectors) / 4] = value & 0x1F1F1F1F;
            break;
        }
        break;
    case reg::kConfig:
        if (r == reg::kCfgUserPayload)
            userPayload_ = value & 7;
        else if (r == reg::kCfgUserReadRequest)
            userReadRequest_ = value & 7;
        break;
    case reg::kSgdmaCommon:
        switch (r) {
        case reg::kSgcHalt: halt_ = value & 0x000F000F; break;
        case reg::kSgcHaltSet: halt_ |= value & 0x000F000F; break;
        case reg::kSgcHaltClear: halt_ &= ~value; break;
        case reg::kSgcCredit: credit_ = value & 0x000F000F; break;
        case reg::kSgcCreditSet: credit_ |= value & 0x000F000F; break;
        case reg::kSgcCreditClear: credit_ &= ~value; break;
        default: break;
        }
        break;
    default: break;
    }
    updateInterrupts();
}

bool Xdma::halted(unsigned n) const { return halt_ & commonBit(n); }
bool Xdma::creditMode(unsigned n) const { return credit_ & commonBit(n); }

void Xdma::pullPlayback(uint8_t* frame, size_t bytes)
{
    h2c_.pull(frame, bytes, halted(0), creditMode(0));
    updateInterrupts();
}

bool Xdma::pushRecording(const uint8_t* frame, size_t bytes)
{
    bool taken = c2h_.push(frame, bytes, halted(1), creditMode(1));
    updateInterrupts();
    return taken;
}

void Xdma::inject(const DmaFault& fault) { channel(fault.direction == DmaDirection::H2C ? 0 : 1).inject(fault); }

uint64_t Xdma::descriptorsDone(DmaDirection d) const
{
    return channel(d == DmaDirection::H2C ? 0 : 1).descriptorsDone();
}

// H2C channel 0 is request bit 0, C2H channel 0 bit 1.
uint32_t Xdma::channelRequest() const
{
    uint32_t sources = (h2c_.interruptSource() ? 1u : 0u) | (c2h_.interruptSource() ? 2u : 0u);
    return sources & channelMask_;
}

// A message leaves when a channel's request rises; with one message
// allocated, every vector maps onto message 0.
void Xdma::updateInterrupts()
{
    const uint32_t request = channelRequest();
    for (unsigned n = 0; n < 2; ++n) {
        bool level = request & (1u << n);
        if (level && !level_[n])
            send(n);
        level_[n] = level;
    }
}

void Xdma::send(unsigned n)
{
    if (held_) {
        heldEdge_ = true;
        return;
    }
    uint32_t vector = (channelVectors_[n / 4] >> (8 * (n % 4))) & 0x1F;
    ++messages_;
    signal_(link_.messageCount ? vector % link_.messageCount : 0);
}

void Xdma::holdInterrupts(bool hold)
{
    held_ = hold;
    if (hold || !heldEdge_)
        return;
    heldEdge_ = false;
    for (unsigned n = 0; n < 2; ++n)
        if (level_[n]) {
            send(n);
            return;  // one message for what was held back
        }
}

}  // namespace sim
