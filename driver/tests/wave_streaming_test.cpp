// The whole streaming road through KS requests: WaveRT pins of the wave
// filters opened on a started simulated card, bound to the card's own
// stream operations, their buffers fed by the DMA rings while the card's
// sample clock is stepped one descriptor at a time (the interrupt and the
// DPC run between steps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "adapter_rig.h"
#include "nthost/device.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "nthost/object.h"
#include "stream/filter_ids.h"
#include "stream/ostrel_secondary_stream.h"
#include "stream/xdma_channel.h"
#include "wave_rig.h"

namespace rig {
namespace {

// A pin with its buffer, walked to a state through KS requests.
struct Pin {
    PFILE_OBJECT file = nullptr;
    KSRTAUDIO_BUFFER buffer{};
    ULONG blockAlign = 0;

    UCHAR* bytes() const { return static_cast<UCHAR*>(buffer.BufferAddress); }
    ULONG frames() const { return buffer.ActualBufferSize / blockAlign; }
    uint32_t sample(ULONG frame, ULONG channel, unsigned container) const
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes() + frame * blockAlign + channel * container / 8, container / 8);
        return v;
    }
    void putSample(ULONG frame, ULONG channel, unsigned container, uint32_t v)
    {
        std::memcpy(bytes() + frame * blockAlign + channel * container / 8, &v, container / 8);
    }
};

class WaveStreaming : public ::testing::Test {
protected:
    explicit WaveStreaming(const sim::CardConfig& config = k1Config(), ULONG pairs = 2) : rig_({config, pairs}) {}

    void SetUp() override { ASSERT_EQ(rig_.initStatus(), STATUS_SUCCESS); }
    void TearDown() override
    {
        for (PFILE_OBJECT p : pins_)
            rig_.close(p);
        for (PFILE_OBJECT f : filters_)
            rig_.close(f);
    }

    PFILE_OBJECT filter(ULONG pair)
    {
        while (filters_.size() <= pair) {
            std::u16string name = u"Wave";
            for (char d : std::to_string(filters_.size() + 1))
                name += char16_t(d);
            NTSTATUS status;
            filters_.push_back(rig_.openFilter(&status, name.c_str()));
            EXPECT_EQ(status, STATUS_SUCCESS);
        }
        return filters_[pair];
    }

    // A pin of pair `pair` created and given a buffer of `frames` frames;
    // the returned status is the first failure, or success.
    NTSTATUS makePin(Pin& p, ULONG pair, bool render, const KSDATAFORMAT_WAVEFORMATEXTENSIBLE& f, ULONG frames,
                     ULONG notifications = 0)
    {
        NTSTATUS status;
        p.file = rig_.createPin(filter(pair), render ? WavePinRenderStream : WavePinCaptureStream, &f.DataFormat,
                                &status);
        if (!NT_SUCCESS(status)) {
            ADD_FAILURE() << "pin creation";
            return status;
        }
        pins_.push_back(p.file);
        p.blockAlign = f.WaveFormatExt.Format.nBlockAlign;
        return rig_.allocate(p.file, frames * p.blockAlign, &p.buffer, notifications);
    }

    // STOP, ACQUIRE, PAUSE, RUN one step at a time, as the port walks them.
    NTSTATUS run(Pin& p)
    {
        for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}) {
            NTSTATUS status = rig_.setState(p.file, s);
            if (!NT_SUCCESS(status))
                return status;
        }
        return STATUS_SUCCESS;
    }
    NTSTATUS stop(Pin& p)
    {
        for (KSSTATE s : {KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP}) {
            NTSTATUS status = rig_.setState(p.file, s);
            if (!NT_SUCCESS(status))
                return status;
        }
        return STATUS_SUCCESS;
    }

    void closePin(Pin& p)
    {
        rig_.close(p.file);
        pins_.erase(std::find(pins_.begin(), pins_.end(), p.file));
        p.file = nullptr;
    }

    ULONG position(Pin& p)
    {
        KSAUDIO_POSITION pos{};
        EXPECT_EQ(rig_.position(p.file, &pos), STATUS_SUCCESS);
        EXPECT_EQ(pos.PlayOffset, pos.WriteOffset);
        return ULONG(pos.PlayOffset);
    }

    OstrelCard* card() { return rig_.card().card(); }
    XdmaChannel* channel(bool playback) { return static_cast<XdmaChannel*>(card()->dmaChannel(playback)); }
    ULONG L() { return card()->hwLatency(); }
    ULONG C() { return card()->channelsPerDirection(); }

    // Word w of frame f of the DMA buffer of ring slot `slot`.
    uint32_t dmaWord(bool playback, ULONG slot, ULONG f, ULONG w)
    {
        uint32_t v;
        std::memcpy(&v, static_cast<const UCHAR*>(channel(playback)->slot(slot)->buffer.va) + 4 * (f * C() + w), 4);
        return v;
    }

    // Only playback channel k into recording channel k, at 0 dB, through
    // the card's cross-points (mixer inputs 4-7 are the playback channels,
    // outputs 4-7 the recording channels).
    void routePlaybackToRecording()
    {
        for (ULONG i = 0; i < 8; ++i)
            for (ULONG o = 0; o < 8; ++o)
                ASSERT_EQ(card()->setMixerGain(i, o, 0), 1u);
        for (ULONG k = 0; k < 4; ++k)
            ASSERT_EQ(card()->setMixerGain(4 + k, 4 + k, 901), 1u);
    }

    WaveRig rig_;
    std::vector<PFILE_OBJECT> filters_;
    std::vector<PFILE_OBJECT> pins_;  // closed at the end (the tests' Pins are gone by then)
};

// Both K1 endpoints play at once: Wave1's frames are words 0-1 of the DMA
// frame, Wave2's words 2-3; once Wave2 stops its words are silence.
TEST_F(WaveStreaming, BothK1EndpointsPlayIntoTheirOwnChannels)
{
    const ULONG frames = 8 * L();
    Pin wave1, wave2;
    ASSERT_EQ(makePin(wave1, 0, true, waveFormat(2, 32, 32, 48000), frames), STATUS_SUCCESS);
    ASSERT_EQ(makePin(wave2, 1, true, waveFormat(2, 16, 16, 48000, false), frames), STATUS_SUCCESS);
    ASSERT_EQ(run(wave1), STATUS_SUCCESS);
    ASSERT_EQ(run(wave2), STATUS_SUCCESS);
    // Constant channels, so that every DMA frame fed carries them.
    const uint32_t a[2] = {0x11223344u, 0x55667788u};
    const uint16_t b[2] = {0x1357, 0x9ACE};
    for (ULONG f = 0; f < frames; ++f)
        for (ULONG c = 0; c < 2; ++c) {
            wave1.putSample(f, c, 32, a[c]);
            wave2.putSample(f, c, 16, b[c]);
        }
    const ULONG ring = channel(true)->ringLength();
    ASSERT_GT(ring, 0u);
    rig_.step(2 * ring);  // every slot refilled after the samples were written
    for (ULONG s = 0; s < ring; ++s)
        for (ULONG f = 0; f < L(); ++f) {
            ASSERT_EQ(dmaWord(true, s, f, 0), a[0]) << s << " " << f;
            ASSERT_EQ(dmaWord(true, s, f, 1), a[1]);
            ASSERT_EQ(dmaWord(true, s, f, 2), uint32_t(b[0]) << 16);
            ASSERT_EQ(dmaWord(true, s, f, 3), uint32_t(b[1]) << 16);
        }
    sim::Frame played = rig_.card().sim().lastFrame();
    EXPECT_EQ(played.playback, (std::array<int32_t, 4>{int32_t(a[0]), int32_t(a[1]), int32_t(b[0] << 16),
                                                       int32_t(uint32_t(b[1]) << 16)}));

    ASSERT_EQ(rig_.setState(wave2.file, KSSTATE_PAUSE), STATUS_SUCCESS);
    rig_.step(2 * ring);
    for (ULONG s = 0; s < ring; ++s)
        for (ULONG f = 0; f < L(); ++f) {
            ASSERT_EQ(dmaWord(true, s, f, 0), a[0]) << s << " " << f;
            ASSERT_EQ(dmaWord(true, s, f, 2), 0u) << s << " " << f;
            ASSERT_EQ(dmaWord(true, s, f, 3), 0u);
        }
    played = rig_.card().sim().lastFrame();
    EXPECT_EQ(played.playback[1], int32_t(a[1]));
    EXPECT_EQ(played.playback[2], 0);
    EXPECT_EQ(played.playback[3], 0);
    EXPECT_EQ(stop(wave1), STATUS_SUCCESS);
    EXPECT_EQ(stop(wave2), STATUS_SUCCESS);
}

// The capture pins of both pairs receive the card's recording channels:
// Wave1 recording 0-1, Wave2 recording 2-3.
TEST_F(WaveStreaming, CapturePinsReceiveTheirRecordingChannels)
{
    routePlaybackToRecording();
    const ULONG frames = 8 * L();
    Pin play1, play2, rec1, rec2;
    ASSERT_EQ(makePin(play1, 0, true, waveFormat(2, 32, 32, 48000), frames), STATUS_SUCCESS);
    ASSERT_EQ(makePin(play2, 1, true, waveFormat(2, 32, 32, 48000), frames), STATUS_SUCCESS);
    ASSERT_EQ(makePin(rec1, 0, false, waveFormat(2, 32, 32, 48000), frames), STATUS_SUCCESS);
    ASSERT_EQ(makePin(rec2, 1, false, waveFormat(2, 32, 32, 48000), frames), STATUS_SUCCESS);
    for (Pin* p : {&play1, &play2, &rec1, &rec2})
        ASSERT_EQ(run(*p), STATUS_SUCCESS);
    const uint32_t words[4] = {0x01000100u, 0x02000200u, 0x03000300u, 0x04000400u};
    for (ULONG f = 0; f < frames; ++f)
        for (ULONG c = 0; c < 2; ++c) {
            play1.putSample(f, c, 32, words[c]);
            play2.putSample(f, c, 32, words[2 + c]);
        }
    // Past the ring's latency the recording holds what was played.
    const ULONG ring = channel(true)->ringLength();
    rig_.step(ring + 4);
    std::memset(rec1.bytes(), 0, rec1.buffer.ActualBufferSize);
    std::memset(rec2.bytes(), 0, rec2.buffer.ActualBufferSize);
    const ULONG before = position(rec1) / rec1.blockAlign;
    rig_.step(4);
    EXPECT_EQ(position(rec1) / rec1.blockAlign - before, 4 * L());
    for (ULONG n = 0; n < 4 * L(); ++n) {
        const ULONG f = (before + n) % frames;
        for (ULONG c = 0; c < 2; ++c) {
            ASSERT_EQ(rec1.sample(f, c, 32), words[c]) << f;
            ASSERT_EQ(rec2.sample(f, c, 32), words[2 + c]) << f;
        }
    }
}

struct RoundTrip {
    unsigned container, valid;
};

class WaveRoundTrip : public WaveStreaming, public ::testing::WithParamInterface<RoundTrip> {};

// Played on Wave1's render pin, routed to the recording outputs by the
// card's mixer at 0 dB, recorded on Wave1's capture pin: the same samples,
// bit for bit, at every width the pins take.
TEST_P(WaveRoundTrip, PlayedSamplesComeBackBitExact)
{
    const RoundTrip& t = GetParam();
    routePlaybackToRecording();
    const ULONG frames = 48 * L();
    Pin play, rec;
    ASSERT_EQ(makePin(play, 0, true, waveFormat(2, USHORT(t.container), USHORT(t.valid), 48000), frames),
              STATUS_SUCCESS);
    ASSERT_EQ(makePin(rec, 0, false, waveFormat(2, USHORT(t.container), USHORT(t.valid), 48000), frames),
              STATUS_SUCCESS);
    ASSERT_EQ(run(rec), STATUS_SUCCESS);
    ASSERT_EQ(run(play), STATUS_SUCCESS);
    // Sample values that are nonzero, unique per frame and channel, with the
    // extremes of the width among them; the bits below the valid ones zero.
    const uint32_t top = t.valid == 32 ? 0xFFFFFFFFu : (1u << t.valid) - 1;
    const unsigned shift = t.container - t.valid;
    auto value = [&](ULONG f, ULONG c) -> uint32_t {
        const uint32_t special[] = {top >> 1, (top >> 1) + 1, top, 1};
        const uint32_t n = 2 * f + c;
        uint32_t v = n < 4 ? special[n] : ((n * 2654435761u) & top) | 1u;
        return v << shift;
    };
    for (ULONG f = 0; f < frames; ++f)
        for (ULONG c = 0; c < 2; ++c)
            play.putSample(f, c, t.container, value(f, c));
    rig_.step(40);  // less than a buffer of either pin

    // The recording is the playback, later by the rings' latency.
    ULONG first = 0;
    while (first < frames && rec.sample(first, 0, t.container) != value(0, 0))
        ++first;
    ASSERT_LT(first, frames) << "the first sample never came back";
    const ULONG recorded = position(rec) / rec.blockAlign;
    ASSERT_GT(recorded, first + 8 * L());
    for (ULONG f = 0; f + first < recorded; ++f)
        for (ULONG c = 0; c < 2; ++c)
            ASSERT_EQ(rec.sample(first + f, c, t.container), value(f, c)) << "frame " << f << " channel " << c;
    EXPECT_EQ(stop(play), STATUS_SUCCESS);
    EXPECT_EQ(stop(rec), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Widths, WaveRoundTrip, ::testing::Values(RoundTrip{16, 16}, RoundTrip{32, 24}, RoundTrip{32, 32}),
                         [](const testing::TestParamInfo<RoundTrip>& i) {
                             return std::to_string(i.param.valid) + "Bit";
                         });

// A buffer with two notifications: the registered event is signalled each
// time the position passes half the buffer, and at no other step.
TEST_F(WaveStreaming, EventsEveryHalfBuffer)
{
    Pin p;
    const ULONG frames = 6 * L();  // half a buffer is three descriptors
    ASSERT_EQ(makePin(p, 0, true, waveFormat(2, 16, 16, 48000, false), frames, 2), STATUS_SUCCESS);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    static int heard;
    heard = 0;
    HANDLE h = nthost::ob::insertEvent(&event, EVENT_ALL_ACCESS, nullptr, nullptr, nullptr,
                                       [](PKEVENT, PVOID) { ++heard; });
    KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY r{};
    r.Property = ksProperty(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT);
    r.NotificationEvent = h;
    ASSERT_EQ(rig_.property(p.file, &r, sizeof r, nullptr, 0), STATUS_SUCCESS);
    ASSERT_EQ(run(p), STATUS_SUCCESS);
    const ULONG half = p.buffer.ActualBufferSize / 2;
    const ULONG start = position(p);
    for (int n = 1; n <= 14; ++n) {
        const int before = heard;
        rig_.step();
        const ULONG moved = position(p) - start;
        EXPECT_EQ(moved, ULONG(n) * L() * p.blockAlign);
        EXPECT_EQ(heard, int(moved / half)) << "step " << n;
        EXPECT_EQ(KeReadStateEvent(&event), heard > before ? 1 : 0) << "step " << n;
        KeClearEvent(&event);
    }
    EXPECT_EQ(stop(p), STATUS_SUCCESS);
    KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY u = r;
    u.Property.Id = KSPROPERTY_RTAUDIO_UNREGISTER_NOTIFICATION_EVENT;
    EXPECT_EQ(rig_.property(p.file, &u, sizeof u, nullptr, 0), STATUS_SUCCESS);
    closePin(p);
    nthost::ob::closeHandle(h);
    EXPECT_EQ(nthost::ob::references(&event), 0u);
}

// The position through KSPROPERTY_AUDIO_POSITION moves by exactly the
// frames the rings moved, in both directions, and stops with the stream.
TEST_F(WaveStreaming, PositionMovesByTheFramesMoved)
{
    Pin play, rec;
    ASSERT_EQ(makePin(play, 0, true, waveFormat(2, 32, 24, 48000), 5 * L() + 3), STATUS_SUCCESS);
    ASSERT_EQ(makePin(rec, 1, false, waveFormat(2, 16, 16, 48000, false), 7 * L()), STATUS_SUCCESS);
    ASSERT_EQ(run(play), STATUS_SUCCESS);
    ASSERT_EQ(run(rec), STATUS_SUCCESS);
    ULONG playAt = position(play), recAt = position(rec);
    for (int n = 0; n < 25; ++n) {  // past the ring and both buffers' ends
        rig_.step();
        EXPECT_EQ(position(play) - playAt, L() * play.blockAlign) << n;
        EXPECT_EQ(position(rec) - recAt, L() * rec.blockAlign) << n;
        playAt = position(play);
        recAt = position(rec);
    }
    ASSERT_EQ(rig_.setState(play.file, KSSTATE_PAUSE), STATUS_SUCCESS);
    rig_.step(3);
    EXPECT_EQ(position(play), playAt);
    EXPECT_EQ(position(rec) - recAt, 3 * L() * rec.blockAlign);
}

// One rate for all streams: a pin at another rate cannot leave ACQUIRE
// while a stream is open, and the rate cannot be locked meanwhile.
TEST_F(WaveStreaming, AnotherRateAndTheRateLockAreRefusedWhileAStreamIsOpen)
{
    Pin at48, at96;
    ASSERT_EQ(makePin(at48, 0, true, waveFormat(2, 16, 16, 48000, false), 4 * L()), STATUS_SUCCESS);
    ASSERT_EQ(makePin(at96, 1, true, waveFormat(2, 16, 16, 96000, false), 4 * L()), STATUS_SUCCESS);
    ASSERT_EQ(run(at48), STATUS_SUCCESS);
    ASSERT_EQ(rig_.setState(at96.file, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    EXPECT_EQ(rig_.setState(at96.file, KSSTATE_PAUSE), STATUS_RESOURCE_IN_USE);
    EXPECT_EQ(rig_.state(at96.file), ULONG(KSSTATE_ACQUIRE));
    EXPECT_FALSE(card()->playbackStreamSlot(1)->inUse());
    EXPECT_EQ(rig_.card().send(26, 44100).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(rig_.card().send(38).u32(8), 0u);  // not locked
    // Still streaming at its rate.
    const ULONG at = position(at48);
    rig_.step();
    EXPECT_EQ(position(at48) - at, L() * at48.blockAlign);

    // Stopped (still running, only paused, the stream stays open).
    ASSERT_EQ(rig_.setState(at48.file, KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(rig_.card().send(26, 44100).status, STATUS_UNSUCCESSFUL);
    ASSERT_EQ(stop(at48), STATUS_SUCCESS);
    // Closed: the other rate is taken, and then it is the card's.
    ASSERT_EQ(rig_.setState(at96.file, KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(rig_.card().send(3).u32(8), 96000u);
    ASSERT_EQ(rig_.setState(at96.file, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    ASSERT_EQ(rig_.setState(at96.file, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(rig_.card().send(26, 44100).status, STATUS_SUCCESS);
}

// A DPC held back while the card streams on: the backlog passes the ring's
// length and each transfer taken beyond it is reported, in both directions;
// the ring keeps its order (a stall alone does not desynchronise it), and
// the streams go on, fed once the DPC runs again.
TEST_F(WaveStreaming, AStalledDpcReportsTheOverflowOfRealStreams)
{
    Pin p, rec;
    ASSERT_EQ(makePin(p, 0, true, waveFormat(2, 16, 16, 48000, false), 64 * L()), STATUS_SUCCESS);
    ASSERT_EQ(makePin(rec, 1, false, waveFormat(2, 16, 16, 48000, false), 64 * L()), STATUS_SUCCESS);
    ASSERT_EQ(run(p), STATUS_SUCCESS);
    ASSERT_EQ(run(rec), STATUS_SUCCESS);
    rig_.step();
    const ULONG at = position(p);
    nthost::log::clear();
    nthost::io::holdDpcs(true);
    rig_.step(25);
    EXPECT_EQ(position(p), at);  // nothing was fed
    nthost::io::holdDpcs(false);
    nthost::quiesce();
    EXPECT_EQ(nthost::log::count("H2C : new MAX waiting XFer: 25"), 1u);
    EXPECT_EQ(nthost::log::count("H2C Buffers ring OVERFLOW !!!!"), 5u);
    EXPECT_EQ(nthost::log::count("C2H : new MAX waiting XFer: 25"), 1u);
    EXPECT_EQ(nthost::log::count("C2H Buffers ring OVERFLOW !!!!"), 5u);
    EXPECT_FALSE(nthost::log::contains("DESYNCHRONIZED"));
    // Every descriptor the card finished was fed but the seven whose
    // buffers the engine had come round to (backlogs 25 down to 19).
    const ULONG resumed = position(p);
    EXPECT_EQ(resumed - at, 18 * L() * p.blockAlign);
    rig_.step();
    EXPECT_EQ(position(p) - resumed, L() * p.blockAlign);
    EXPECT_FALSE(nthost::log::contains("DESYNCHRONIZED"));

    // Longer than two rounds of the ring: a run takes two rounds at most,
    // the rest comes with the next interrupts, and the stream goes on.
    nthost::log::clear();
    nthost::io::holdDpcs(true);
    rig_.step(45);
    nthost::io::holdDpcs(false);
    nthost::quiesce();
    EXPECT_EQ(nthost::log::count("H2C : new MAX waiting XFer: 45"), 1u);
    EXPECT_EQ(nthost::log::count("H2C Buffers ring OVERFLOW !!!!"), 25u);  // 45 - 20
    EXPECT_EQ(nthost::log::count("C2H Buffers ring OVERFLOW !!!!"), 25u);
    EXPECT_EQ(channel(true)->maxPerRound(), 40u);
    // The five left over come with the next interrupt's run.
    const ULONG later = position(p), recLater = position(rec);
    for (int n = 1; n <= 3; ++n) {
        rig_.step();
        EXPECT_EQ(position(p) - later, (5 + n) * L() * p.blockAlign) << n;
        EXPECT_EQ(position(rec) - recLater, (5 + n) * L() * rec.blockAlign) << n;
    }
    EXPECT_EQ(channel(true)->maxWaiting(), 45u);
    EXPECT_FALSE(nthost::log::contains("DESYNCHRONIZED"));
    EXPECT_EQ(stop(p), STATUS_SUCCESS);
    EXPECT_EQ(stop(rec), STATUS_SUCCESS);
}

// Powered down while open: the card's stream closes (its slot free, the
// ring detached, the rate free to change), the position reads 0, and the
// client's later walk to STOP still succeeds.
TEST_F(WaveStreaming, PowerDownClosesTheCardsStream)
{
    Pin p;
    ASSERT_EQ(makePin(p, 0, true, waveFormat(2, 16, 16, 48000, false), 8 * L()), STATUS_SUCCESS);
    ASSERT_EQ(run(p), STATUS_SUCCESS);
    rig_.step(2);
    ASSERT_EQ(rig_.setState(p.file, KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_GT(position(p), 0u);
    EXPECT_TRUE(card()->playbackStreamSlot(0)->inUse());
    IPowerNotify* power = nullptr;
    ASSERT_EQ(rig_.miniport()->QueryInterface(IID_IPowerNotify, reinterpret_cast<PVOID*>(&power)), STATUS_SUCCESS);
    POWER_STATE d;
    d.DeviceState = PowerDeviceD3;
    power->PowerChangeNotify(d);
    EXPECT_FALSE(card()->playbackStreamSlot(0)->inUse());
    EXPECT_EQ(channel(true)->ringLength(), 0u);
    EXPECT_EQ(position(p), 0u);
    EXPECT_EQ(rig_.card().send(26, 44100).status, STATUS_SUCCESS);  // no stream holds the rate
    d.DeviceState = PowerDeviceD0;
    power->PowerChangeNotify(d);
    power->Release();
    EXPECT_EQ(rig_.setState(p.file, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    EXPECT_EQ(rig_.setState(p.file, KSSTATE_STOP), STATUS_SUCCESS);
}

// A pin closed while it runs (its program gone): the port walks it down, so
// the card's streams stop and close, the rings detach, and the card steps
// on without touching the freed buffers.
TEST_F(WaveStreaming, PinsClosedWhileRunningStopAndCloseTheCardsStreams)
{
    Pin play, rec;
    ASSERT_EQ(makePin(play, 0, true, waveFormat(2, 32, 32, 48000), 8 * L()), STATUS_SUCCESS);
    ASSERT_EQ(makePin(rec, 1, false, waveFormat(2, 32, 32, 48000), 8 * L()), STATUS_SUCCESS);
    ASSERT_EQ(run(play), STATUS_SUCCESS);
    ASSERT_EQ(run(rec), STATUS_SUCCESS);
    rig_.step(3);
    closePin(play);
    closePin(rec);
    EXPECT_FALSE(card()->playbackStreamSlot(0)->inUse());
    EXPECT_FALSE(card()->captureStreamSlot(1)->inUse());
    EXPECT_EQ(channel(true)->ringLength(), 0u);
    EXPECT_EQ(channel(false)->ringLength(), 0u);
    const ULONG done = channel(true)->completedCount();
    rig_.step(3);
    EXPECT_EQ(channel(true)->completedCount(), done);  // the ring is stopped
    EXPECT_EQ(rig_.card().send(26, 96000).status, STATUS_SUCCESS);  // nothing open
}

class MadiStreaming : public WaveStreaming {
protected:
    MadiStreaming() : WaveStreaming(madiConfig(), 3) {}
};

// The 64-channel card's pairs are mono endpoints: pair k's render frames
// are word k of the DMA frame, and its capture pin records word k.
TEST_F(MadiStreaming, MonoEndpointsStreamTheirOwnWord)
{
    ASSERT_EQ(C(), 64u);
    const ULONG frames = 8 * L();
    Pin play0, play2, rec1;
    ASSERT_EQ(makePin(play0, 0, true, waveFormat(1, 32, 32, 48000), frames), STATUS_SUCCESS);
    ASSERT_EQ(makePin(play2, 2, true, waveFormat(1, 16, 16, 48000, false), frames), STATUS_SUCCESS);
    ASSERT_EQ(makePin(rec1, 1, false, waveFormat(1, 32, 32, 48000), frames), STATUS_SUCCESS);
    ASSERT_EQ(run(play0), STATUS_SUCCESS);
    ASSERT_EQ(run(play2), STATUS_SUCCESS);
    ASSERT_EQ(run(rec1), STATUS_SUCCESS);
    for (ULONG f = 0; f < frames; ++f) {
        play0.putSample(f, 0, 32, 0xA0B0C0D0u);
        play2.putSample(f, 0, 16, 0x2468);
    }
    const ULONG ring = channel(true)->ringLength();
    rig_.step(2 * ring);
    for (ULONG s = 0; s < ring; ++s)
        for (ULONG f = 0; f < L(); ++f)
            for (ULONG w = 0; w < C(); ++w) {
                const uint32_t expected = w == 0 ? 0xA0B0C0D0u : w == 2 ? 0x24680000u : 0u;
                ASSERT_EQ(dmaWord(true, s, f, w), expected) << s << " " << f << " " << w;
            }
    // This model records silence: the capture pin's frames moved are zero,
    // and only those (a mono stream writes its one channel per frame).
    std::memset(rec1.bytes(), 0xEE, rec1.buffer.ActualBufferSize);
    const ULONG recAt = position(rec1) / rec1.blockAlign;
    rig_.step(2);
    EXPECT_EQ(position(rec1) / rec1.blockAlign - recAt, 2 * L());
    for (ULONG n = 0; n < frames; ++n) {
        const ULONG f = (recAt + n) % frames;
        ASSERT_EQ(rec1.sample(f, 0, 32), n < 2 * L() ? 0u : 0xEEEEEEEEu) << n;
    }
}

// The real driver as the system loads it: its Wave1 filter's render pin,
// bound by the adapter to the card's stream operations, plays into the
// card's DMA ring.
TEST(WaveStreamingDriver, TheDriversWave1PinPlaysIntoTheCardsRing)
{
    LayerScope scope;
    AdapterRig adapter;
    ASSERT_EQ(adapter.start(), STATUS_SUCCESS);
    OstrelCard* card = boundCard(adapter.fdo());
    ASSERT_NE(card, nullptr);
    const ULONG L = card->hwLatency(), C = card->channelsPerDirection();
    NTSTATUS status;
    PFILE_OBJECT filter = nthost::portcls::openFilter(adapter.fdo(), u"Wave1", &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    auto f = waveFormat(2, 16, 16, 48000, false);
    PFILE_OBJECT pin = nthost::portcls::createPin(adapter.fdo(), filter, WavePinRenderStream, &f.DataFormat, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    auto property = [&](const void* p, ULONG pLength, void* v, ULONG vLength) {
        return nthost::portcls::property(adapter.fdo(), pin, p, pLength, v, vLength);
    };
    KSRTAUDIO_BUFFER_PROPERTY b{};
    b.Property = ksProperty(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_BUFFER);
    b.RequestedBufferSize = 16 * L * 4;
    KSRTAUDIO_BUFFER buffer{};
    ASSERT_EQ(property(&b, sizeof b, &buffer, sizeof buffer), STATUS_SUCCESS);
    KSPROPERTY state = ksProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET);
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN})
        ASSERT_EQ(property(&state, sizeof state, &s, sizeof s), STATUS_SUCCESS);
    for (ULONG i = 0; i < buffer.ActualBufferSize / 4; ++i)
        std::memcpy(static_cast<UCHAR*>(buffer.BufferAddress) + 4 * i, "\x21\x43\x65\x87", 4);

    auto* h2c = static_cast<XdmaChannel*>(card->dmaChannel(TRUE));
    const ULONG ring = h2c->ringLength();
    ASSERT_GT(ring, 0u);
    KSPROPERTY where = ksProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION);
    KSAUDIO_POSITION before{}, after{};
    ASSERT_EQ(property(&where, sizeof where, &before, sizeof before), STATUS_SUCCESS);
    for (ULONG n = 0; n < 2 * ring; ++n) {
        adapter.sim().advance(L);
        nthost::quiesce();
    }
    ASSERT_EQ(property(&where, sizeof where, &after, sizeof after), STATUS_SUCCESS);
    EXPECT_EQ(after.PlayOffset - before.PlayOffset, 2ull * ring * L * 4);
    for (ULONG s = 0; s < ring; ++s) {
        const auto* words = static_cast<const uint32_t*>(h2c->slot(s)->buffer.va);
        for (ULONG fr = 0; fr < L; ++fr) {
            ASSERT_EQ(words[fr * C + 0], 0x43210000u) << s << " " << fr;
            ASSERT_EQ(words[fr * C + 1], 0x87650000u);
            ASSERT_EQ(words[fr * C + 2], 0u);  // Wave2's channels: no stream
            ASSERT_EQ(words[fr * C + 3], 0u);
        }
    }
    for (KSSTATE s : {KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP})
        ASSERT_EQ(property(&state, sizeof state, &s, sizeof s), STATUS_SUCCESS);
    EXPECT_EQ(h2c->ringLength(), 0u);  // the last stream closed: the ring detached
    nthost::portcls::closeObject(adapter.fdo(), pin);
    nthost::portcls::closeObject(adapter.fdo(), filter);
    EXPECT_EQ(adapter.remove(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace rig
