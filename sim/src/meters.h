// The K1's level-indicator block: per channel a level accumulator, a peak
// and a clip flag over a measurement window that a read of the channel's
// accumulator register closes (see sim/README.md, "Meters").
#pragma once

#include <array>
#include <cstdint>

#include "register_block.h"
#include "sim/registers.h"

namespace sim {

class Meters {
public:
    Meters();
    Meters(const Meters&) = delete;
    Meters& operator=(const Meters&) = delete;

    // One sample of indicator channel `channel` (0-15).
    void add(unsigned channel, int32_t sample);

    // Host reads of an accumulator close its window; peeks show the running window.
    RegisterSpace& registers() { return regs_; }
    void reset();  // power-on: registers from the table, every window empty

    // Frames that were not computed: beginSkip marks the running windows;
    // endSkip adds to each what the frames since the mark added, scaled by
    // skipped / exact (the skipped frames counted at the computed ones' average).
    // A clip threshold of 0 flags even silence.
    bool measuresSilence() const { return regs_.at(reg::kMeterThreshold) == 0; }
    void beginSkip();
    void endSkip(uint64_t skipped, uint64_t exact);

private:
    using Info = RegisterInfo<Meters>;
    static const Info kRegisters[];

    struct Window {
        unsigned __int128 sum = 0;  // rectified level, in units of 2^-32 of the accumulator's unit
        uint32_t peak = 0;
        bool clip = false;
        uint32_t accumulator() const;
    };
    static uint32_t clipFlags(const std::array<Window, reg::kMeterChannels>& windows);

    // register handlers
    uint32_t level(unsigned ch, uint32_t) const { return live_[ch].accumulator(); }
    void closeWindow(unsigned ch);
    uint32_t closedPeak(unsigned ch, uint32_t) const { return closed_[ch].peak; }
    uint32_t livePeak(unsigned ch, uint32_t) const { return live_[ch].peak; }
    uint32_t closedClips(unsigned, uint32_t) const { return clipFlags(closed_); }
    uint32_t liveClips(unsigned, uint32_t) const { return clipFlags(live_); }

    std::array<Window, reg::kMeterChannels> live_{};
    std::array<Window, reg::kMeterChannels> closed_{};  // what the peak and clip registers show
    std::array<unsigned __int128, reg::kMeterChannels> skipMark_{};
    RegisterBlock<Meters> regs_;
};

}  // namespace sim
