/*
 * Derives each phase from a running sample index, and the peak and the clipping range from the bit
 * depth.
 */
#include "sonkra/tone_generator.h"

#include <algorithm>
#include <cmath>

ToneGenerator::ToneGenerator(float samplingFrequency, uint bitDepth, double frequency, double level, QObject* parent)
    : AudioGenerator(samplingFrequency, bitDepth, parent), frequency_(frequency)
{
    setLevel(level);
}

void ToneGenerator::setLevel(double level) { level_ = std::isnan(level) ? 0 : std::clamp(level, 0.0, 1.0); }

double ToneGenerator::amplitude() const { return level_ * std::ldexp(1.0, int(bitDepth()) - 1); }

double ToneGenerator::nextPhase()
{
    const double fs = samplingFrequency();
    // The negated test also catches a NaN sampling frequency, which fs <= 0 would let through.
    if (!(fs > 0) || !std::isfinite(frequency_))
        return -1;
    // From the sample index, not by adding steps: no drift over long runs.
    const double phase = std::fmod(double(index_) * frequency_, fs) / fs;
    ++index_;
    // fmod keeps the sign of its first operand, so a negative frequency can give -0.25, which
    // becomes 0.75.
    return phase < 0 ? phase + 1 : phase;
}

int ToneGenerator::clip(double value) const
{
    // The range has one more negative value: at 16 bits it is -32768 to 32767.
    const double top = std::ldexp(1.0, int(bitDepth()) - 1);
    return int(std::clamp(value, -top, top - 1));
}
