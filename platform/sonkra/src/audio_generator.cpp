/*
 * Holds a generator's sampling frequency as given and its bit depth limited to 2 to 32, so 40
 * becomes 32.
 */
#include "sonkra/audio_generator.h"

#include <algorithm>

AudioGenerator::AudioGenerator(float samplingFrequency, uint bitDepth, QObject* parent)
    : QObject(parent), samplingFrequency_(samplingFrequency)
{
    setBitDepth(bitDepth);
}

void AudioGenerator::setBitDepth(uint bitDepth) { bitDepth_ = std::clamp(bitDepth, 2u, 32u); }
