// A stream as the card's stream operations see it, without a miniport: a
// progress callback that counts frames, an audio buffer of the test's own
// memory and a wave format.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/stream_types.h"
#include "control/card_records.h"

namespace rig {

class TestProgress : public IStreamProgress {
public:
    VOID onFrameMoved() override { frames.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<uint64_t> frames{0};
};

// PCM: 16 bits in 2 bytes; 24 valid bits in 4 bytes (extensible); 32 bits.
inline StreamFormat waveFormat(unsigned bits, unsigned channels, ULONG rate)
{
    StreamFormat f = {};
    WAVEFORMATEX& w = f.wave.Format;
    w.wFormatTag = bits == 24 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    w.nChannels = USHORT(channels);
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = USHORT(bits == 16 ? 16 : 32);
    w.nBlockAlign = USHORT((bits == 16 ? 2 : 4) * channels);
    w.nAvgBytesPerSec = w.nBlockAlign * rate;
    w.cbSize = bits == 24 ? 22 : 0;
    f.wave.Samples.wValidBitsPerSample = USHORT(bits);
    return f;
}

struct TestStream {
    TestStream(bool playback, ULONG endpoint, unsigned bits, unsigned channels, ULONG rate, ULONG frames)
        : id{endpoint, channels, playback ? 1u : 0u},
          format(waveFormat(bits, channels, rate)),
          memory(size_t(frames) * format.wave.Format.nBlockAlign)
    {
        buffer = {nullptr, ULONG(memory.size()), memory.data()};
    }
    ULONG blockAlign() const { return format.wave.Format.nBlockAlign; }
    uint32_t word(size_t index) const
    {
        uint32_t w;
        std::memcpy(&w, memory.data() + 4 * index, 4);
        return w;
    }
    uint16_t half(size_t index) const
    {
        uint16_t h;
        std::memcpy(&h, memory.data() + 2 * index, 2);
        return h;
    }

    StreamId id;
    StreamFormat format;
    std::vector<UCHAR> memory;
    StreamAudioBuffer buffer;
    TestProgress progress;
};

}  // namespace rig
