// One XDMA channel in AXI4-Stream mode, device side: its channel and SGDMA
// registers and its descriptor engine. The engine moves bytes when the card
// asks: an H2C channel fills the card's playback frames from host memory, a
// C2H channel writes the card's recording frames to host memory, crossing
// descriptors as their lengths run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/world.h"

namespace sim {

class XdmaChannel {
public:
    using GuestError = std::function<void(const std::string&)>;

    XdmaChannel(bool c2h, GuestError guestError);

    uint32_t read(uint32_t offset);          // channel registers, with side effects
    uint32_t peek(uint32_t offset) const;
    void write(uint32_t offset, uint32_t value);
    uint32_t peekSgdma(uint32_t offset) const;
    void writeSgdma(uint32_t offset, uint32_t value);

    // (status AND interrupt enable mask) is not zero
    bool interruptSource() const;
    bool busy() const { return engine_ != Engine::Idle; }

    // halted: SGDMA common descriptor-fetch halt; creditMode: credit mode enabled
    void pull(uint8_t* frame, size_t bytes, bool halted, bool creditMode);        // H2C
    bool push(const uint8_t* frame, size_t bytes, bool halted, bool creditMode);  // C2H; false = frame lost

    void inject(const DmaFault& fault) { fault_ = fault; }
    uint64_t descriptorsDone() const { return descriptorsDone_; }

private:
    enum class Engine { Idle, Running, Draining };
    struct Descriptor {
        uint64_t address = 0;
        uint32_t control = 0;
        uint32_t length = 0;
        uint64_t source = 0;
        uint64_t destination = 0;
        uint64_t next = 0;
        uint32_t done = 0;  // bytes moved so far
    };

    void setControl(uint32_t value);
    void start();
    void stopEngine() { engine_ = Engine::Idle; current_.reset(); }
    void record(uint32_t bits) { status_ |= bits & control_ & 0x00FFFFFE; }
    bool fetch(bool halted, bool creditMode);
    void finish();
    void fail(uint32_t bits, const std::string& what, uint64_t address);
    // Moves up to `bytes` of the stream (H2C into `into`, C2H from `from`),
    // crossing descriptors as their lengths run out; returns the bytes moved.
    size_t stream(uint8_t* into, const uint8_t* from, size_t bytes, bool halted, bool creditMode);

    const bool c2h_;
    GuestError guestError_;

    uint32_t control_ = 0;
    uint32_t status_ = 0;
    uint32_t completed_ = 0;
    uint32_t intMask_ = 0;
    uint64_t pollAddress_ = 0;
    uint64_t firstDescriptor_ = 0;
    uint32_t adjacent_ = 0;
    uint32_t credits_ = 0;

    Engine engine_ = Engine::Idle;
    std::optional<Descriptor> current_;
    uint64_t nextAddress_ = 0;
    uint32_t adjacentLeft_ = 0;
    std::optional<DmaFault> fault_;
    uint64_t descriptorsDone_ = 0;
};

}  // namespace sim
