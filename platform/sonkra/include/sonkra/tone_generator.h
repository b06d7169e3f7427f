// A periodic signal of one frequency and level; its subclasses give the
// wave's shape.
#pragma once

#include <cstdint>

#include "sonkra/audio_generator.h"

class ToneGenerator : public AudioGenerator {
    Q_OBJECT

public:
    // frequency in Hz; level as a fraction of full scale (2^(bitDepth-1)),
    // kept between 0 and 1.
    ToneGenerator(float samplingFrequency, uint bitDepth, double frequency, double level, QObject* parent = nullptr);

    double frequency() const { return frequency_; }
    void setFrequency(double frequency) { frequency_ = frequency; }
    double level() const { return level_; }
    void setLevel(double level);
    // The peak value at the current bit depth: level x 2^(bitDepth-1).
    double amplitude() const;

    // The next sample is the first of a period again.
    void reset() override { index_ = 0; }

protected:
    // Where the next sample lies in its period, from 0 up to 1; -1 when
    // there is no signal (a sampling frequency that is not positive).
    // Advances to the sample after it.
    double nextPhase();
    // A value of the wave clipped to the range of the bit depth.
    int clip(double value) const;

private:
    double frequency_;
    double level_ = 0;
    uint64_t index_ = 0;
};
