/*
 * Turns each phase into a rounded sine value; at 48 kHz and 24 bits, sample 4 has phase 1/12 and
 * gives 2097152.
 */
#include "sonkra/sine_wave_generator.h"

#include <cmath>

SineWaveGenerator::SineWaveGenerator(float samplingFrequency, uint bitDepth, QObject* parent)
    : ToneGenerator(samplingFrequency, bitDepth, kFrequency, kLevel, parent)
{
}

int SineWaveGenerator::nextSample()
{
    const double phase = nextPhase();
    if (phase < 0)
        return 0;
    return clip(std::round(amplitude() * std::sin(2 * M_PI * phase)));
}
