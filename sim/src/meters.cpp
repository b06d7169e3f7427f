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

}  // namespace

const Meters::Info Meters::kRegisters[] = {
    {.name = "version", .offset = reg::kMeterVersion, .reset = reg::kMeterUnitVersion},
    // Reading a channel's accumulator returns the window that ends now and starts a new one.
    {.name = "level accumulator", .offset = reg::kMeterFirst, .count = reg::kMeterChannels, .stride = 8,
     .value = &Meters::level, .afterRead = &Meters::closeWindow},
    {.name = "peak", .offset = reg::kMeterFirst + 4, .count = reg::kMeterChannels, .stride = 8,
     .value = &Meters::closedPeak, .peekValue = &Meters::livePeak},
    {.name = "clip threshold", .offset = reg::kMeterThreshold, .reset = reg::kMeterThresholdReset,
     .writable = 0xFFFFFFFF},
    {.name = "clip flags", .offset = reg::kMeterClipFlags, .value = &Meters::closedClips,
     .peekValue = &Meters::liveClips},
};

Meters::Meters() : regs_(*this, kRegisters, reg::kBlockBytes) { reset(); }

void Meters::reset()
{
    regs_.reset();
    live_.fill(Window{});
    closed_.fill(Window{});
}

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
    if (m >= regs_.at(reg::kMeterThreshold))
        w.clip = true;
}

void Meters::beginSkip()
{
    for (unsigned ch = 0; ch < reg::kMeterChannels; ++ch)
        skipMark_[ch] = live_[ch].sum;
}

void Meters::endSkip(uint64_t skipped, uint64_t exact)
{
    if (exact == 0)
        return;
    for (unsigned ch = 0; ch < reg::kMeterChannels; ++ch) {
        // Sums stay far below 2^128 even so: each is under 2^96 per 2^32 samples.
        const unsigned __int128 added = live_[ch].sum - skipMark_[ch];
        live_[ch].sum += added / exact * skipped + added % exact * skipped / exact;
    }
}

void Meters::closeWindow(unsigned ch)
{
    closed_[ch] = live_[ch];
    live_[ch] = Window{};
}

uint32_t Meters::clipFlags(const std::array<Window, reg::kMeterChannels>& windows)
{
    uint32_t flags = 0;
    for (unsigned ch = 0; ch < reg::kMeterChannels; ++ch)
        flags |= windows[ch].clip ? 1u << ch : 0;
    return flags;
}

}  // namespace sim
