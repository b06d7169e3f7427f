// A sine test tone: 1000 Hz at half of full scale (-6.02 dBFS), that is a
// peak of 2^(bitDepth-2) (4194304 at 24 bits, 16384 at 16 bits). The first
// sample after a reset is 0, rising.
#pragma once

#include "sonkra/tone_generator.h"

class SineWaveGenerator : public ToneGenerator {
    Q_OBJECT

public:
    static constexpr double kFrequency = 1000.0;
    static constexpr double kLevel = 0.5;

    SineWaveGenerator(float samplingFrequency, uint bitDepth, QObject* parent = nullptr);

    // round(amplitude x sin(2 pi x phase)); 0 without signal.
    int nextSample() override;
};
