// The card's clock: the three sync inputs, the microcontroller's clock
// control and priority registers, the requested internal rate, and the
// active source and current rate chosen from them. One object answers the
// control block's clock registers and the microcontroller's registers 4
// and 5, so the choice is made in one place.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/registers.h"
#include "sim/world.h"

namespace sim {

class ClockState {
public:
    ClockState();
    // Power-on state of the clock configuration register (48000 Hz requested,
    // no change flagged); the signals and overrides are the world's and stay.
    void resetConfig();

    // control 0x28
    uint32_t clockConfig() const;
    void writeClockConfig(uint32_t value);
    // control 0x2C, 0x30, 0x34
    uint32_t syncStatus(unsigned input) const;
    // microcontroller registers 4 and 5
    uint32_t control() const { return control_; }
    void setControl(uint32_t value);
    uint32_t priorities() const { return priorities_; }
    void setPriorities(uint32_t value);

    void setSyncInput(unsigned input, const SyncSignal& signal);
    void overrideSyncStatus(unsigned input, std::optional<uint32_t> raw);

    unsigned activeSource() const { return active_; }
    uint32_t rateHz() const { return rateHz_; }

private:
    bool usable(unsigned input) const;
    void reselect();

    std::array<SyncSignal, 3> signals_{};
    std::array<std::optional<uint32_t>, 3> overrides_{};
    uint32_t control_ = reg::kMcuClockControlReset;    // microcontroller register 4
    uint32_t priorities_ = reg::kMcuPrioritiesReset;   // register 5
    uint32_t written_ = reg::kClkConfigReset;          // bits 0-15 and 24-30 as last written
    uint32_t internalRate_ = 48000;
    bool changed_ = false;        // bit 31
    unsigned active_ = 3;
    uint32_t rateHz_ = 48000;
};

}  // namespace sim
