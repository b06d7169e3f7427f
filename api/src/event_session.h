// The state of one run of the event thread, from the first subscription to
// the last unsubscription. The thread and the system object share it, so
// a thread that was told to stop never needs the system object again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillane/records.h"

namespace Ostrel::detail {

struct EventSession {
    static constexpr uint8_t kNeverSeen = 2;
    static constexpr uint32_t kNoClockSource = 0x80000000u;

    struct CardState {
        // One entry per input and output: 0, 1 or kNeverSeen.
        std::vector<uint8_t> lastGpi;
        std::vector<uint8_t> lastGpo;
        // Kept per card: with one value for all cards, two cards on
        // different clocks would report a change on every cycle.
        uint32_t lastClockSource = kNoClockSource;
        uint32_t lastFrequency = 0;
        std::vector<card_channel_indicators_> indicators;  // 2 x (inputs + outputs) records
    };

    std::atomic<bool> stop{false};
    std::vector<CardState> cards;  // the cards listed when the session began
};

}  // namespace Ostrel::detail
