// The XDMA IP of the card, device side: the register space of BAR 1 (one
// H2C and one C2H channel with their SGDMA registers, the IRQ block, the
// config block, SGDMA common) and the interrupt logic that turns channel
// status into MSI messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "xdma_channel.h"

namespace sim {

struct XdmaLink {
    unsigned payloadCode = 1;
    unsigned readRequestCode = 2;
    uint32_t messageCount = 1;
};

class Xdma {
public:
    using Signal = std::function<void(uint32_t messageId)>;

    Xdma(const XdmaLink& link, Signal signal, XdmaChannel::GuestError guestError);

    uint32_t read(uint32_t offset);
    uint32_t peek(uint32_t offset) const;
    void write(uint32_t offset, uint32_t value);

    void pullPlayback(uint8_t* frame, size_t bytes);
    bool pushRecording(const uint8_t* frame, size_t bytes);

    void holdInterrupts(bool hold);
    void inject(const DmaFault& fault);
    uint64_t messagesSent() const { return messages_; }
    uint64_t descriptorsDone(DmaDirection d) const;

private:
    XdmaChannel& channel(unsigned n) { return n == 0 ? h2c_ : c2h_; }
    const XdmaChannel& channel(unsigned n) const { return n == 0 ? h2c_ : c2h_; }
    uint32_t peekIrq(uint32_t r) const;
    uint32_t peekConfig(uint32_t r) const;
    uint32_t channelRequest() const;
    bool halted(unsigned n) const;
    bool creditMode(unsigned n) const;
    void updateInterrupts();
    void send(unsigned channelBit);

    XdmaLink link_;
    Signal signal_;
    XdmaChannel h2c_, c2h_;

    uint32_t userMask_ = 0, channelMask_ = 0;
    uint32_t userVectors_[4] = {}, channelVectors_[2] = {};
    uint32_t userPayload_ = 2, userReadRequest_ = 2;  // programmed sizes: 512 bytes
    uint32_t halt_ = 0, credit_ = 0;

    bool level_[2] = {false, false};  // (source AND mask) per channel, for edges
    bool held_ = false;
    bool heldEdge_ = false;
    uint64_t messages_ = 0;
};

}  // namespace sim
