// A --card argument: the card description, that is the model and the
// options of one simulated card.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/card.h"

namespace machine {

struct CardDescription {
    sim::CardConfig config;
    std::vector<std::pair<unsigned, sim::InputSignal>> inputs;  // physical input -> signal
    bool loopback = false;
    std::string text;  // as given, for the log and the `cards` listing
};

// Parses "k1", "k1-mic", "madi" or "model=N", then comma-separated options;
// on a bad description returns nullopt with the reason.
std::optional<CardDescription> parseCardDescription(const std::string& text, std::string* error);

// Parses the signal of physical input `input`: "silence", "sine:HZ:DBFS",
// "loopback" (from the output of the same number) or "file:PATH"; on a bad
// signal returns nullopt with the reason.
std::optional<sim::InputSignal> parseInputSignal(const std::string& text, unsigned input, std::string* error);

// The sine's limits: up to half the card's highest rate, and from full scale
// down to below the 32-bit resolution.
constexpr double kSineMinHz = 0.01, kSineMaxHz = 96000;
constexpr double kSineMinDbfs = -200, kSineMaxDbfs = 0;

constexpr unsigned kPhysicalInputs = 4;

// The DESCRIPTION part of --help.
extern const char* const kCardDescriptionHelp;

}  // namespace machine
