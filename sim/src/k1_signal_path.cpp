/*
 * Computes one sample frame at a time: each input gets its gain, four playback and four input
 * columns are mixed into eight sums, and these become physical outputs and recording words.
 * Settings reach the mixer only as factors cached by updateGains(), which start at zero, so until
 * its first call nothing is passed on. The frame kept in last_ feeds loopback inputs and lets
 * silent() judge whether idle frames matter.
 */
#include "k1_signal_path.h"

#include "gain.h"
#include "le_bytes.h"
#include "samples.h"

namespace sim {

K1SignalPath::K1SignalPath(Meters& meters, bool micOption) : meters_(meters), micOption_(micOption) {}

K1SignalPath::~K1SignalPath()
{
    for (FILE* f : taps_)
        if (f)
            std::fclose(f);
}

bool K1SignalPath::setInput(unsigned index, const InputSignal& signal)
{
    if (index >= sources_.size())
        return false;
    // process() uses fromOutput as an unchecked index into the last frame's four outputs.
    if (signal.kind == InputSignal::Kind::Loopback && signal.fromOutput >= 4)
        return false;
    return sources_[index].set(signal);
}

bool K1SignalPath::tap(unsigned index, const std::string& path)
{
    if (index >= taps_.size())
        return false;
    if (taps_[index])
        std::fclose(taps_[index]);
    // The old file is already closed here, so a failed open leaves the output untapped, not back
    // on its former file.
    taps_[index] = nullptr;
    if (path.empty())
        return true;
    taps_[index] = std::fopen(path.c_str(), "ab");
    return taps_[index] != nullptr;
}

bool K1SignalPath::tapping() const
{
    for (FILE* f : taps_)
        if (f)
            return true;
    return false;
}

bool K1SignalPath::silent() const
{
    const Frame zero{};
    if (last_.playback != zero.playback || last_.inputs != zero.inputs || last_.outputs != zero.outputs ||
        last_.recording != zero.recording)
        return false;
    for (const InputSource& s : sources_)
        if (!s.silent() && s.signal().kind != InputSignal::Kind::Loopback)  // a cable carries the silent outputs
            return false;
    return true;
}

void K1SignalPath::skip(uint64_t frames, uint32_t rateHz)
{
    // The bypass flag has to match the one process() passes to next(); it concerns inputs 2 and 3
    // alone.
    for (unsigned k = 0; k < sources_.size(); ++k)
        sources_[k].skip(frames, rateHz, k >= 2 && converterBypassed_);
}

// Analog input c: the microphone preamplifier when the option is fitted and
// enabled for c (the codec's line gain is then out of the path), else the
// codec's line gain.
double K1SignalPath::analogGain(const K1Audio& audio, unsigned c) const
{
    const uint32_t opt = audio.option;
    if (micOption_ && (opt & reg::optMicEnable(c))) {
        // Pad and inversion stack: a preamplifier factor of 20 with both set gives -2.
        double g = preampGain(opt >> reg::optGainShift(c));
        if (opt & reg::optPad(c))
            g *= 0.1;  // -20 dB
        if (opt & reg::optInvert(c))
            g = -g;
        return g;
    }
    return codecGain(audio.codecGain[c]);
}

void K1SignalPath::updateGains(const K1Audio& audio)
{
    for (unsigned c = 0; c < 2; ++c)
        analogGain_[c] = analogGain(audio, c);
    for (unsigned k = 0; k < 8; ++k) {
        ampInGain_[k] = amplifierGain(audio.ampIn[k]);
        ampOutGain_[k] = amplifierGain(audio.ampOut[k]);
        for (unsigned c = 0; c < 8; ++c)
            crossGain_[k][c] = amplifierGain(audio.crossPoint(k, c));
    }
    converterBypassed_ = audio.codecBypass != 0;
}

void K1SignalPath::process(const int32_t* playback, int32_t* recording, uint32_t rateHz)
{
    Frame f;
    const bool converterBypassed = converterBypassed_;
    for (unsigned k = 0; k < 4; ++k) {
        f.playback[k] = playback[k];
        const InputSignal& s = sources_[k].signal();
        // This frame's outputs are not mixed yet, so a loopback takes the previous frame's and the
        // cable delays by one sample.
        double x = s.kind == InputSignal::Kind::Loopback ? last_.outputs[s.fromOutput] / kFullScale
                                                          : sources_[k].next(rateHz, k >= 2 && converterBypassed);
        if (k < 2)
            x *= analogGain_[k];
        f.inputs[k] = quantize24(x);
    }

    // amplifier-in: columns 0-3 playback, 4-7 physical inputs
    std::array<double, 8> column{};
    for (unsigned c = 0; c < 8; ++c) {
        int32_t in = c < 4 ? f.playback[c] : f.inputs[c - 4];
        column[c] = saturate32(in * ampInGain_[c]);
    }
    for (unsigned b = 0; b < 8; ++b) {
        double sum = 0.0;
        for (unsigned c = 0; c < 8; ++c)
            if (const double g = crossGain_[b][c]; g != 0.0)
                sum += column[c] * g;
        // The sum is limited before the output gain as well as after: two full-scale columns at
        // factor 1 with an output gain of 0.5 give half scale, not full scale.
        int32_t out = saturate32(saturate32(sum) * ampOutGain_[b]);
        if (b < 4)
            f.outputs[b] = quantize24(out);
        else
            f.recording[b - 4] = out;
    }

    // Recording is written only after every playback word has been read, so both pointers may name
    // the same buffer.
    for (unsigned k = 0; k < 4; ++k) {
        meters_.add(k, f.playback[k]);
        meters_.add(4 + k, f.inputs[k]);
        meters_.add(8 + k, f.outputs[k]);
        meters_.add(12 + k, f.recording[k]);
        recording[k] = f.recording[k];
        if (taps_[k]) {
            uint8_t le[4];
            put32(le, uint32_t(f.outputs[k]));
            std::fwrite(le, 1, 4, taps_[k]);
        }
    }
    last_ = f;
}

}  // namespace sim
