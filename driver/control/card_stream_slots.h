// CardStreamSlots: a card model's stream slots, per direction one secondary
// stream per possible endpoint index with its open and running tables
// (slot lookups 64, 65 and 70 to 74 of IOstrelCard). The running tables are
// read by the DMA completion path without the command mutex: their entries
// are written with interlocked exchanges.
#pragma once

#include "stream/ostrel_secondary_stream.h"

template <ULONG N>
class CardStreamSlots {
public:
    static constexpr ULONG kSlots = N;

    OstrelSecondaryStream* stream(BOOLEAN playback, ULONG index)
    {
        if (index >= N)
            return nullptr;
        return playback ? static_cast<OstrelSecondaryStream*>(&playback_[index]) : &capture_[index];
    }
    OstrelSecondaryStream** openEntry(BOOLEAN playback, ULONG index)
    {
        return index < N ? &(playback ? openPlayback_ : openCapture_)[index] : nullptr;
    }
    OstrelSecondaryStream** runningEntry(BOOLEAN playback, ULONG index)
    {
        return index < N ? &(playback ? runningPlayback_ : runningCapture_)[index] : nullptr;
    }

private:
    OstrelPlaybackStream playback_[N];
    OstrelCaptureStream capture_[N];
    OstrelSecondaryStream* openPlayback_[N] = {};
    OstrelSecondaryStream* openCapture_[N] = {};
    OstrelSecondaryStream* runningPlayback_[N] = {};
    OstrelSecondaryStream* runningCapture_[N] = {};
};
