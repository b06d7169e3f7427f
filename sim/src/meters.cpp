#include "meters.h"

#include <algorithm>
#include <cmath>

#include "samples.h"

namespace sim {
namespace {

// Each sample adds |s| * kappa to the accumulator, s the 32-bit word:
// kappa = pi / (2 sqrt 2) * 10^(138 / 20) / 2^31, the rectified level scaled
// so that a sine reads its RMS level against the 138 dB reference of the
// host's formula 20 log10(acc * 65536 / samples) - 138. Kept as a 32.32 fixed
// point factor.
const uint64_t kKappa = uint64_t(std::llround(M_PI / (2.0 * std::sqrt(2.0)) * std::pow(10.0, 138.0 / 20.0) /
                                              kFullScale * 4294967296.0));

bool isLevel(uint32_t offset) { return offset >= reg::kMeterFirst && offset < reg::kMeterThreshold && (offset - reg::kMeterFirst) % 8 == 0; }
bool isPeak(uint32_t offset) { return offset >= reg::kMeterFirst + 4 && offset < reg::kMeterThreshold && (offset - reg::kMeterFirst) % 8 == 4; }
unsigned channelOf(uint32_t offset) { return (offset - reg::kMeterFirst) / 8; }

}  // namespace

// The register holds the accumulated level divided by 65536, saturating.
uint32_t Meters::Window::accumulator() const
{
    unsigned __int128 v = sum >> 48;
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

void Meters::add(unsigned channel, int32_t sample)
{
    Window& w = live_[channel];
    uint32_t m = magnitude(sample);
    w.sum += (unsigned __int128)(uint64_t(m) * kKappa);
    w.peak = std::max(w.peak, m);
    if (m >= threshold_)
        w.clip = true;
}

uint32_t Meters::read(uint32_t offset)
{
    if (isLevel(offset)) {
        unsigned ch = channelOf(offset);
        closed_[ch] = live_[ch];
        live_[ch] = Window{};
        return closed_[ch].accumulator();
    }
    if (isPeak(offset))
        return closed_[channelOf(offset)].peak;
    if (offset == reg::kMeterClipFlags)
        return clipFlags(closed_);
    return peek(offset);
}

uint32_t Meters::clipFlags(const std::array<Window, reg::kMeterChannels>& windows)
{
    uint32_t flags = 0;
    for (unsigned ch = 0; ch < reg::kMeterChannels; ++ch)
        flags |= windows[ch].clip ? 1u << ch : 0;
    return flags;
}

uint32_t Meters::peek(uint32_t offset) const
{
    if (isLevel(offset))
        return live_[channelOf(offset)].accumulator();
    if (isPeak(offset))
        return live_[channelOf(offset)].peak;
    switch (offset) {
    case reg::kMeterVersion:
        return 0x00010001;
    case reg::kMeterThreshold:
        return threshold_;
    case reg::kMeterClipFlags:
        return clipFlags(live_);
    default:
        return 0;
    }
}

void Meters::write(uint32_t offset, uint32_t value)
{
    if (offset == reg::kMeterThreshold)
        threshold_ = value;
}

}  // namespace sim
