// A --card argument: the model and the options of one simulated card.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/card.h"

namespace machine {

struct CardSpec {
    sim::CardConfig config;
    std::vector<std::pair<unsigned, sim::InputSignal>> inputs;  // physical input -> signal
    bool loopback = false;
    std::string text;  // as given, for the log
};

// Parses "k1", "k1-mic", "madi" or "model=N", then comma-separated options;
// on a bad spec returns nullopt with the reason.
std::optional<CardSpec> parseCardSpec(const std::string& text, std::string* error);

// Parses an input signal: "silence", "sine:HZ:DBFS", "loopback" (from the
// output of the same number) or "file:PATH".
std::optional<sim::InputSignal> parseInputSignal(const std::string& text, unsigned input);

extern const char* const kCardSpecHelp;

}  // namespace machine
