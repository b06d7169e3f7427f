// The card's microcontroller: its eight registers, the command handshake and
// the three commands (flash page write and read through the exchange memory,
// register-list replay). Time is the layer's clock, read lazily: every access
// first brings the state machine up to now, so a driver polling on the
// virtual clock sees the same timing as one polling in real time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "register_block.h"
#include "sim/registers.h"
#include "sim/world.h"

namespace sim {

class ClockState;
class Flash;

class Mcu {
public:
    struct Links {
        uint8_t* exchange = nullptr;  // 8 KB
        Flash* flash = nullptr;
        ClockState* clock = nullptr;
        // a register-list write into the user BAR, as the host would make it
        std::function<void(uint32_t offset, uint32_t value)> writeRegister;
    };

    explicit Mcu(const Links& links);
    Mcu(const Mcu&) = delete;
    Mcu& operator=(const Mcu&) = delete;

    // Power-on: registers from the table (the clock's control and priorities
    // passed on), no command under way, the running clock at 0.
    void reset(int64_t now);
    // Then the firmware replays a start-up record it finds in the production
    // page (format 2 at offset 16), as older software left it there.
    void powerOn();

    // Reads have no side effect: a read and a peek are the same.
    uint32_t peek(uint32_t offset, int64_t now) const;
    void write(uint32_t offset, uint32_t value, int64_t now);
    void update(int64_t now);

    void setFault(McuFault fault, uint32_t code, unsigned commands);
    void setTiming(const McuTiming& timing) { timing_ = timing; }
    const McuTiming& timing() const { return timing_; }
    uint64_t commandsDone() const { return doneTotal_; }  // all time

    // Whether a register-list entry may write this user-BAR offset.
    static bool listMayWrite(uint32_t offset);

private:
    using Info = RegisterInfo<Mcu>;
    static const Info kRegisters[];

    // register handlers
    uint32_t runningClock(unsigned, uint32_t) const;
    uint32_t commandsFinished(unsigned, uint32_t) const { return uint32_t(done_); }
    void commandWritten(unsigned, uint32_t old, uint32_t written);
    void clockControlWritten(unsigned, uint32_t old, uint32_t written);
    void prioritiesWritten(unsigned, uint32_t old, uint32_t written);
    uint32_t& status() { return regs_.at(reg::kMcuStatus); }
    uint32_t& failure() { return regs_.at(reg::kMcuFailure); }

    enum class Phase { Idle, Acknowledging, Refused, Working };
    struct Latched {
        uint32_t word;
        int64_t at;
    };

    bool takeFault(McuFault kind);
    int64_t duration(uint32_t command) const;
    uint32_t execute(uint32_t command);
    uint32_t applyList(uint32_t command);
    // Checks n entries at `entries` followed by the terminator, then writes them.
    uint32_t replay(const uint8_t* entries, uint32_t n);

    Links links_;
    int64_t powerOnNs_ = 0;
    mutable int64_t now_ = 0;  // of the access under way
    McuTiming timing_;
    RegisterBlock<Mcu> regs_;
    uint64_t done_ = 0;       // since power-on (register 7)
    uint64_t doneTotal_ = 0;

    Phase phase_ = Phase::Idle;
    std::optional<Latched> latched_;  // written, not yet taken
    uint32_t current_ = 0;            // command being handled
    int64_t eventAt_ = 0;             // when the current phase ends
    int64_t freeAt_ = 0;              // when the microcontroller last became idle
    uint32_t refusalCode_ = 0;

    McuFault fault_ = McuFault::None;
    uint32_t faultCode_ = 0;
    unsigned faultCommands_ = 0;
};

}  // namespace sim
