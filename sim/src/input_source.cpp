/*
 * Generates one input's samples as doubles in full-scale units, at the rate the card runs. set()
 * checks a signal and restarts the generator, next() produces one sample per call, and skip()
 * moves the same state on without output. Both work on the same sine phase, file position and hold
 * clock, so a change to how next() advances them must be matched in skip(). A signal rate of 0
 * stands for the card's own rate.
 */
#include "input_source.h"

#include <cmath>
#include <cstdio>

#include "le_bytes.h"
#include "samples.h"

namespace sim {
namespace {

constexpr long kMaxFileBytes = 256L << 20;

bool loadSamples(const std::string& path, SampleFormat format, std::vector<int32_t>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    // Reading stops once the limit is reached, so a longer file is cut, not refused.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && long(bytes.size()) < kMaxFileBytes)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    size_t width = format == SampleFormat::S16LE ? 2 : 4;
    out.clear();
    for (size_t i = 0; i + width <= bytes.size(); i += width) {
        // 16-bit samples move to the top half so that both formats share one full scale: 0x4000
        // becomes 0x40000000.
        if (width == 2)
            out.push_back(int32_t(uint32_t(bytes[i] | bytes[i + 1] << 8) << 16));
        else
            out.push_back(int32_t(le32(&bytes[i])));
    }
    return !out.empty();
}

}  // namespace

bool InputSource::set(const InputSignal& signal)
{
    // A sine needs a finite frequency and a level whose amplitude is finite:
    // NaN or infinity would reach the converters as a sample value.
    if (signal.kind == InputSignal::Kind::Sine &&
        (!std::isfinite(signal.frequencyHz) || !std::isfinite(std::pow(10.0, signal.levelDbfs / 20.0))))
        return false;
    std::vector<int32_t> samples;
    if (signal.kind == InputSignal::Kind::File && !loadSamples(signal.path, signal.format, samples))
        return false;
    // Nothing in the object changes before this point, so a refused signal leaves the old one
    // running where it was.
    signal_ = signal;
    samples_ = std::move(samples);
    amplitude_ = std::pow(10.0, signal.levelDbfs / 20.0);
    phase_ = 0.0;
    position_ = 0.0;
    finished_ = false;
    holdClock_ = 0.0;
    held_ = 0.0;
    return true;
}

double InputSource::next(uint32_t cardRate, bool hold)
{
    if (cardRate == 0)
        return 0.0;
    const uint32_t sourceRate = signal_.rateHz ? signal_.rateHz : cardRate;
    switch (signal_.kind) {
    case InputSignal::Kind::Sine:
        if (hold && sourceRate != cardRate) {
            // Counts the source samples due. At 24000 Hz on a 48000 Hz card it goes 0.5, 1.0, so a
            // new value is taken on every second call and repeated in between; at 96000 Hz two are
            // taken per call and the first is lost.
            holdClock_ += double(sourceRate) / cardRate;
            for (; holdClock_ >= 1.0; holdClock_ -= 1.0)
                held_ = sineStep(1.0 / sourceRate);
            return held_;
        }
        return sineStep(1.0 / cardRate);
    case InputSignal::Kind::File: {
        if (finished_)
            return 0.0;
        double v = fileSample(position_, !hold);
        position_ += double(sourceRate) / cardRate;
        // Keeps position_ below samples_.size() until finished_ is set, which fileSample() needs
        // for its index. When looping, fmod keeps the fraction: 3.5 in a file of 3 samples becomes
        // 0.5.
        if (position_ >= double(samples_.size())) {
            if (signal_.loop)
                position_ = std::fmod(position_, double(samples_.size()));
            else
                finished_ = true;
        }
        return v;
    }
    default:
        return 0.0;
    }
}

bool InputSource::silent() const
{
    switch (signal_.kind) {
    case InputSignal::Kind::Silence: return true;
    case InputSignal::Kind::Sine: return amplitude_ == 0.0;
    case InputSignal::Kind::File: return finished_;
    default: return false;
    }
}

void InputSource::skip(uint64_t frames, uint32_t cardRate, bool hold)
{
    if (cardRate == 0 || frames == 0)
        return;
    const uint32_t sourceRate = signal_.rateHz ? signal_.rateHz : cardRate;
    const double sourceSamples = double(frames) * sourceRate / cardRate;
    switch (signal_.kind) {
    case InputSignal::Kind::Sine:
        if (hold && sourceRate != cardRate) {
            holdClock_ += sourceSamples;
            const double steps = std::floor(holdClock_);
            holdClock_ -= steps;
            if (steps >= 1.0) {
                // Of 5 steps due, 4 only move the phase and the fifth goes through sineStep(), so
                // held_ and phase_ end where repeated next() calls would leave them.
                phase_ += signal_.frequencyHz * (steps - 1.0) / sourceRate;
                phase_ -= std::floor(phase_);
                held_ = sineStep(1.0 / sourceRate);
            }
            return;
        }
        phase_ += signal_.frequencyHz * double(frames) / cardRate;
        phase_ -= std::floor(phase_);
        return;
    case InputSignal::Kind::File:
        if (finished_)
            return;
        position_ += sourceSamples;
        if (position_ >= double(samples_.size())) {
            if (signal_.loop)
                position_ = std::fmod(position_, double(samples_.size()));
            else
                finished_ = true;
        }
        return;
    default:
        return;
    }
}

double InputSource::sineStep(double seconds)
{
    double v = amplitude_ * std::sin(2.0 * M_PI * phase_);
    phase_ += signal_.frequencyHz * seconds;
    // Keeps the phase within one cycle so that precision does not fade over a long run; floor also
    // brings a negative frequency back into range.
    phase_ -= std::floor(phase_);
    return v;
}

double InputSource::fileSample(double position, bool interpolate) const
{
    size_t i = size_t(position);
    double a = samples_[i] / kFullScale;
    double frac = position - double(i);
    if (!interpolate || frac == 0.0)
        return a;
    size_t j = i + 1;
    // Past the last sample the neighbour is the first one when looping, otherwise 0.
    double b = j < samples_.size() ? samples_[j] / kFullScale : (signal_.loop ? samples_[0] / kFullScale : 0.0);
    return a + frac * (b - a);
}

}  // namespace sim
