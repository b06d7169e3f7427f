// What differs between card models: the user BAR's register blocks outside
// the exchange memory and the microcontroller, and the audio behind the DMA
// frame. The card routes to one Model object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/card.h"
#include "sim/registers.h"

namespace sim {

class ClockState;

// Card-wide state the models read.
struct CardCore {
    ClockState& clock;
    const uint64_t& frames;  // sample clock ticks since power-on
    const CardConfig& config;
};

// Control register 0x104 of every model with a control block: the booted
// image's build and its factory flag.
inline uint32_t buildRegister(const CardConfig& c)
{
    return (c.fpgaBuild & ~reg::kBuildFactoryImage) | (c.factoryImage ? reg::kBuildFactoryImage : 0);
}

class Model {
public:
    virtual ~Model() = default;

    // Power-on state: every register block from its table.
    virtual void reset() {}

    // user BAR accesses outside the exchange memory and the microcontroller
    virtual uint32_t read(uint32_t offset) { return peek(offset); }
    virtual uint32_t peek(uint32_t offset) const = 0;
    virtual void write(uint32_t offset, uint32_t value) = 0;

    // 32-bit words per DMA frame; 0 = the model has no sample path
    virtual unsigned channels() const = 0;
    virtual bool hasMicrocontroller() const { return channels() != 0; }
    virtual void process(const int32_t* playback, int32_t* recording, uint32_t rateHz) {}

    virtual bool setInput(unsigned index, const InputSignal&) { return false; }
    virtual bool tapOutput(unsigned index, const std::string&) { return false; }
    // An output is tapped: every frame must be computed as it elapses.
    virtual bool tapping() const { return false; }
    // Frames nobody hears (a long idle stretch): the generators move on over
    // `frames` without computing them; skipDone then tells that the `exact`
    // frames computed after them stand for them in the meters.
    virtual void skip(uint64_t frames, uint32_t rateHz) {}
    virtual void skipDone(uint64_t skipped, uint64_t exact) {}
    // With no playback, a frame would change nothing: every input is silent,
    // the last frame was silence everywhere, and silence leaves the meters
    // as they are. Such frames need not be computed at all.
    virtual bool silent() const { return false; }
    virtual Frame lastFrame() const { return {}; }
    virtual void setGpi(unsigned index, bool level) {}
    virtual bool gpo(unsigned index) const { return false; }
};

std::unique_ptr<Model> makeK1(const CardCore& core);
std::unique_ptr<Model> makeMadi(const CardCore& core);
// Models 3 to 7: configuration space only, every register reads 0.
std::unique_ptr<Model> makeIdentityOnly();

}  // namespace sim
