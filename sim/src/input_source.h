// The generator behind one physical input: silence, a sine or a raw sample
// file, produced at the card's rate. Loopback cables are wired by the signal
// path, which owns the outputs.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/world.h"

namespace sim {

class InputSource {
public:
    // False (and the source unchanged) when a file cannot be read or is empty.
    bool set(const InputSignal& signal);
    const InputSignal& signal() const { return signal_; }
    // Produces nothing but zeros from now on.
    bool silent() const;

    // The next sample in full-scale units for a card at cardRate. With hold,
    // material at another rate is taken sample by sample, repeated or dropped
    // (a digital input without its rate converter); otherwise it is converted.
    double next(uint32_t cardRate, bool hold);
    // Moves on by `frames` card samples without producing them, as that many
    // next() calls would (up to rounding).
    void skip(uint64_t frames, uint32_t cardRate, bool hold);

private:
    double sineStep(double seconds);
    double fileSample(double position, bool interpolate) const;

    InputSignal signal_;
    double amplitude_ = 0.0;
    double phase_ = 0.0;       // sine, in cycles
    std::vector<int32_t> samples_;
    double position_ = 0.0;    // file, in source samples
    bool finished_ = false;
    double holdClock_ = 0.0;   // source samples due, for hold
    double held_ = 0.0;
};

}  // namespace sim
