// The machine's control interface: one command line in, one reply out.
// Every command is a row of a table: its name, its usage, and its forms,
// each form a pattern of words with a handler. A line runs the first form
// whose literal words it matches and whose placeholders all parse as whole
// words; anything else is refused with the command's usage, so a missing,
// extra or malformed argument is never half-read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/card.h"

namespace machine {

// What the commands act on: the computer's cards, by their 0-based position
// on the command line. Every call is serialised by the implementation; the
// ones that can refuse return false with the reason in reply.
class ControlTarget {
public:
    virtual unsigned cardCount() = 0;
    // The `cards` listing: one line per card.
    virtual std::string listCards() = 0;
    // A change of the simulated world on one card's hardware.
    virtual bool changeCard(unsigned card, const std::function<void(sim::Card&)>& change, std::string& reply) = 0;
    // Query-remove, then remove of the card's device.
    virtual bool removeCard(unsigned card, std::string& reply) = 0;
    // Holds the card's sample clock (or lets it run in real time again).
    virtual bool holdClock(unsigned card, bool hold, std::string& reply) = 0;
    // Steps a held sample clock by that many frames.
    virtual bool stepClock(unsigned card, uint32_t frames, std::string& reply) = 0;

protected:
    ~ControlTarget() = default;
};

// The most frames one `clock CARD step` moves: one second at the highest rate.
constexpr uint32_t kMaxStepFrames = 192000;

// The microcontroller timing of `fault CARD mcu slow`: acknowledgements 100
// times and page writes 4 times the power-on timing, whatever came before.
sim::McuTiming slowMcuTiming();

// Runs one command line; the reply ("ok" or the command's answer), or false
// with the refusal in reply.
bool runControlCommand(ControlTarget& target, const std::string& line, std::string& reply);

}  // namespace machine
