// One XDMA channel in AXI4-Stream mode, device side: its channel and SGDMA
// register blocks and its descriptor engine. The engine moves bytes when the
// card asks: an H2C channel fills the card's playback frames from host
// memory, a C2H channel writes the card's recording frames to host memory,
// crossing descriptors as their lengths run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "register_block.h"
#include "sim/registers.h"
#include "sim/world.h"

namespace sim {

class CardLog;

class XdmaChannel {
public:
    XdmaChannel(bool c2h, const CardLog& log);
    XdmaChannel(const XdmaChannel&) = delete;
    XdmaChannel& operator=(const XdmaChannel&) = delete;

    RegisterSpace& registers() { return regs_; }        // channel block (0x0000 / 0x1000)
    const RegisterSpace& registers() const { return regs_; }
    RegisterSpace& sgdmaRegisters() { return sgdma_; }  // SGDMA block (0x4000 / 0x5000)
    const RegisterSpace& sgdmaRegisters() const { return sgdma_; }
    void reset();                                       // power-on: registers from the tables, engine idle

    // (status AND interrupt enable mask) is not zero
    bool interruptSource() const;
    bool busy() const { return engine_ != Engine::Idle; }
    bool running() const { return regs_.at(reg::kChControl) & reg::kRun; }
    // Frames of `frameBytes` until the descriptor in flight finishes (1 when
    // none is fetched yet; 0 when the engine is idle).
    uint64_t framesToFinish(size_t frameBytes) const;

    // halted: SGDMA common descriptor-fetch halt; creditMode: credit mode enabled
    void pull(uint8_t* frame, size_t bytes, bool halted, bool creditMode);        // H2C
    bool push(const uint8_t* frame, size_t bytes, bool halted, bool creditMode);  // C2H; false = frame lost

    void inject(const DmaFault& fault) { fault_ = fault; }
    // A lasting error of the channel (0 ends it): a busy engine records the
    // bits and stops at once, and every later start does the same at its
    // first descriptor fetch.
    void setError(uint32_t statusBits);
    uint32_t error() const { return error_; }
    uint64_t descriptorsDone() const { return descriptorsDone_; }

private:
    using Info = RegisterInfo<XdmaChannel>;
    static std::vector<Info> channelTable(bool c2h);
    static std::vector<Info> sgdmaTable(bool c2h);
    static const std::vector<Info>& channelTableOf(bool c2h);
    static const std::vector<Info>& sgdmaTableOf(bool c2h);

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

    // register handlers
    uint32_t statusValue(unsigned, uint32_t stored) const { return stored | (busy() ? 1u : 0u); }
    void controlWritten(unsigned, uint32_t old, uint32_t written);
    void creditsWritten(unsigned, uint32_t old, uint32_t written);

    uint32_t control() const { return regs_.at(reg::kChControl); }
    uint32_t& status() { return regs_.at(reg::kChStatus); }
    uint64_t pollAddress() const;
    uint32_t& credits() { return sgdma_.at(reg::kSgCredits); }

    void start();
    void stopEngine() { engine_ = Engine::Idle; current_.reset(); }
    void record(uint32_t bits) { status() |= bits & control() & reg::kStatusBits; }
    bool fetch(bool halted, bool creditMode);
    void finish();
    void fail(uint32_t bits, const char* what, uint64_t address);
    // Moves up to `bytes` of the stream (H2C into `into`, C2H from `from`),
    // crossing descriptors as their lengths run out; returns the bytes moved.
    size_t stream(uint8_t* into, const uint8_t* from, size_t bytes, bool halted, bool creditMode);

    const bool c2h_;
    const CardLog& log_;
    RegisterBlock<XdmaChannel> regs_;
    RegisterBlock<XdmaChannel> sgdma_;

    Engine engine_ = Engine::Idle;
    std::optional<Descriptor> current_;
    uint64_t nextAddress_ = 0;
    uint32_t adjacentLeft_ = 0;
    std::optional<DmaFault> fault_;
    uint32_t error_ = 0;  // setError's bits; kept across a power cycle like every armed fault
    uint64_t descriptorsDone_ = 0;
};

}  // namespace sim
