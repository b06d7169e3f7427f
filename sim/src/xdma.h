// The XDMA IP of the card, device side: the register space of BAR 1 (one
// H2C and one C2H channel with their SGDMA blocks, the IRQ block, the config
// block, SGDMA common) and the interrupt logic: updateIrq() alone turns the
// channels' status and the enables into MSI messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "register_block.h"
#include "xdma_channel.h"

namespace sim {

class CardLog;

struct XdmaLink {
    unsigned payloadCode = 1;
    unsigned readRequestCode = 2;
    uint32_t messageCount = 1;
};

class Xdma {
public:
    using Signal = std::function<void(uint32_t messageId)>;

    Xdma(const XdmaLink& link, Signal signal, const CardLog& log);

    uint32_t read(uint32_t offset);
    uint32_t peek(uint32_t offset) const;
    void write(uint32_t offset, uint32_t value);
    void reset();  // power-on: every block from its table, engines idle, no request high

    void pullPlayback(uint8_t* frame, size_t bytes);
    bool pushRecording(const uint8_t* frame, size_t bytes);
    bool recordingRuns() const { return c2h_.running(); }
    bool busy() const { return h2c_.busy() || c2h_.busy(); }  // an engine needs frames
    // Frames until the first busy engine finishes its descriptor (0: none busy).
    uint64_t framesToNextFinish(size_t frameBytes) const;

    void holdInterrupts(bool hold);
    void inject(const DmaFault& fault);
    void setError(DmaDirection d, uint32_t statusBits);
    uint32_t error(DmaDirection d) const;  // the lasting error's bits, 0 when none
    uint64_t messagesSent() const { return messages_; }
    uint64_t descriptorsDone(DmaDirection d) const;

private:
    using Info = RegisterInfo<Xdma>;
    static const Info kIrqRegisters[], kConfigRegisters[], kCommonRegisters[];

    // The block decoding `offset` and the offset inside it; null: nothing there.
    RegisterSpace* route(uint32_t offset, uint32_t& inBlock);
    const RegisterSpace* route(uint32_t offset, uint32_t& inBlock) const;

    // register handlers
    uint32_t channelRequest(unsigned = 0, uint32_t = 0) const;
    uint32_t payload(unsigned, uint32_t) const { return link_.payloadCode & 7; }
    uint32_t readRequest(unsigned, uint32_t) const { return link_.readRequestCode & 7; }
    uint32_t userPayload(unsigned, uint32_t programmed) const;
    uint32_t userReadRequest(unsigned, uint32_t programmed) const;

    bool halted(unsigned n) const;
    bool creditMode(unsigned n) const;
    void updateIrq();
    void send(unsigned channelBit);

    XdmaLink link_;
    Signal signal_;
    XdmaChannel h2c_, c2h_;
    RegisterBlock<Xdma> irq_, config_, common_;

    bool level_[2] = {false, false};  // (source AND mask) per channel, for edges
    bool held_ = false;
    bool heldEdge_ = false;
    uint64_t messages_ = 0;
};

}  // namespace sim
