// The K1's signal path, one DMA frame per sample clock tick: physical inputs
// through codec or microphone preamplifier and converter, the amplifier-in
// gains, the 8 x 8 mixer, the amplifier-out gains, physical outputs and
// recording channels, feeding the meters on the way.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "input_source.h"
#include "k1_audio.h"
#include "meters.h"
#include "sim/card.h"

namespace sim {

class K1SignalPath {
public:
    K1SignalPath(Meters& meters, bool micOption);
    ~K1SignalPath();
    K1SignalPath(const K1SignalPath&) = delete;
    K1SignalPath& operator=(const K1SignalPath&) = delete;

    bool setInput(unsigned index, const InputSignal& signal);
    bool tap(unsigned index, const std::string& path);
    // Turns the gain codes of the settings into factors; called after every
    // write that changes them, so that a tick only multiplies.
    void updateGains(const K1Audio& audio);

    // playback and recording: 4 words each (the DMA frame)
    void process(const int32_t* playback, int32_t* recording, uint32_t rateHz);
    const Frame& last() const { return last_; }
    bool tapping() const;
    // Every input silent and the last frame silence everywhere: a frame
    // without playback would produce silence again.
    bool silent() const;
    // The generators move on over frames that are not computed.
    void skip(uint64_t frames, uint32_t rateHz);
    void resetLast() { last_ = Frame{}; }

private:
    double analogGain(const K1Audio& audio, unsigned input) const;

    Meters& meters_;
    const bool micOption_;
    std::array<double, 2> analogGain_{};                 // analog inputs 0 and 1
    std::array<double, 8> ampInGain_{}, ampOutGain_{};   // by column, by output
    std::array<std::array<double, 8>, 8> crossGain_{};   // [output][column]; 0 = no cross-point
    bool converterBypassed_ = true;
    std::array<InputSource, 4> sources_;
    std::array<FILE*, 4> taps_{};
    Frame last_;
};

}  // namespace sim
