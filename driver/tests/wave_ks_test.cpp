// The WaveRT miniport and its streams through KS requests on filter and
// pin handles, with the card's four stream operations stood in for
// (StreamOpsCard), and the real driver's Wave1 filter as a program opens it.
#include <gtest/gtest.h>

#include <cstring>

#include "adapter_rig.h"
#include "nthost/log.h"
#include "nthost/object.h"
#include "nthost/pool.h"
#include "stream/filter_ids.h"
#include "wave_rig.h"

namespace rig {
namespace {

// Drives the wave filter as an audio client would: ask what the pins support, create a pin with a
// format, allocate its buffer while stopped, then move it through the stream states. WaveKs opens
// a filter on a WaveRig for each test, and the rig's recorded card operations show which open,
// start, stop and close calls a state change caused. Time passes for a stream when a test moves
// frames by hand, which makes positions and events exact. The last test uses the real driver and
// its named filters instead. The helper here fills in the pin request that many of the queries
// share.
KSP_PIN pinProperty(ULONG id, ULONG pin, ULONG flags = KSPROPERTY_TYPE_GET)
{
    KSP_PIN p{};
    p.Property = ksProperty(KSPROPSETID_Pin, id, flags);
    p.PinId = pin;
    return p;
}

// Reads the latency, in frames, from the card itself, so the buffer and latency checks follow the
// card's setting instead of a fixed number.
ULONG hwLatency(CardRig& card)
{
    CardLatencyInfo info{};
    card.card()->latencyInfo(&info);
    return info.fifoSize;
}

// The filter stays null if SetUp fails before opening it, which is why TearDown checks it. Pins
// belong to the test: one that creates a pin closes it before TearDown closes the filter.
struct WaveKs : ::testing::Test {
    WaveRig rig;
    PFILE_OBJECT filter = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(rig.initStatus(), STATUS_SUCCESS);
        NTSTATUS status;
        filter = rig.openFilter(&status);
        ASSERT_EQ(status, STATUS_SUCCESS);
    }
    void TearDown() override
    {
        if (filter)
            rig.close(filter);
    }
    // Returns null when the format is refused. Tests that care about the reason pass an out
    // pointer for the status.
    PFILE_OBJECT pin(const KSDATAFORMAT_WAVEFORMATEXTENSIBLE& f, ULONG id = WavePinRenderStream, NTSTATUS* out = nullptr)
    {
        NTSTATUS status;
        PFILE_OBJECT p = rig.createPin(filter, id, &f.DataFormat, &status);
        if (out)
            *out = status;
        return p;
    }
};

TEST_F(WaveKs, FilterDescribesTheStereoPair)
{
    KSPROPERTY ctypes = ksProperty(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES);
    ULONG count = 0;
    EXPECT_EQ(rig.property(filter, &ctypes, sizeof ctypes, &count, 4), STATUS_SUCCESS);
    EXPECT_EQ(count, 4u);
    // List answers begin with a KSMULTIPLE_ITEM, giving size and count, and the items follow
    // directly; the local structs in this test copy that layout.
    struct {
        KSMULTIPLE_ITEM h;
        KSDATARANGE_AUDIO r;
    } ranges{};
    KSP_PIN p = pinProperty(KSPROPERTY_PIN_DATARANGES, WavePinCaptureStream);
    ASSERT_EQ(rig.property(filter, &p, sizeof p, &ranges, sizeof ranges), STATUS_SUCCESS);
    EXPECT_EQ(ranges.h.Count, 1u);
    // The 64-byte data range and five 32-bit fields make 84, padded to 88 for 8-byte alignment.
    EXPECT_EQ(ranges.r.DataRange.FormatSize, 88u);
    EXPECT_EQ(ranges.r.MaximumChannels, 2u);
    EXPECT_EQ(ranges.r.MinimumBitsPerSample, 16u);
    EXPECT_EQ(ranges.r.MaximumBitsPerSample, 32u);
    EXPECT_EQ(ranges.r.MinimumSampleFrequency, 8000u);
    EXPECT_EQ(ranges.r.MaximumSampleFrequency, 192000u);
    struct {
        KSMULTIPLE_ITEM h;
        KSTOPOLOGY_CONNECTION c[4];
    } connections{};
    KSPROPERTY c = ksProperty(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS);
    ASSERT_EQ(rig.property(filter, &c, sizeof c, &connections, sizeof connections), STATUS_SUCCESS);
    ASSERT_EQ(connections.h.Count, 4u);
    // KSFILTER_NODE stands for the filter itself, so this connection starts at one of the filter's
    // own pins. The last of the four ends at the capture stream pin.
    EXPECT_EQ(connections.c[0].FromNode, KSFILTER_NODE);
    EXPECT_EQ(connections.c[0].ToNodePin, 1u);
    EXPECT_EQ(connections.c[3].ToNodePin, ULONG(WavePinCaptureStream));
    struct {
        KSMULTIPLE_ITEM h;
        GUID g[2];
    } nodes{};
    KSPROPERTY n = ksProperty(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES);
    ASSERT_EQ(rig.property(filter, &n, sizeof n, &nodes, sizeof nodes), STATUS_SUCCESS);
    EXPECT_EQ(nodes.g[0], KSNODETYPE_DAC);
    EXPECT_EQ(nodes.g[1], KSNODETYPE_ADC);
    ULONG flow = 0;
    p = pinProperty(KSPROPERTY_PIN_DATAFLOW, WavePinCaptureStream);
    EXPECT_EQ(rig.property(filter, &p, sizeof p, &flow, 4), STATUS_SUCCESS);
    // Direction is seen from the filter: captured audio flows out of it to the program.
    EXPECT_EQ(flow, ULONG(KSPIN_DATAFLOW_OUT));
}

TEST_F(WaveKs, IntersectionPicksTheCardsRateAndTheWidestSamples)
{
    // The client's range follows the pin request as a list of one. It offers up to 8 channels, 8
    // to 24 bits and 44100 to 96000 Hz, deliberately wider than the pin in places.
    struct {
        KSP_PIN pin;
        KSMULTIPLE_ITEM list;
        KSDATARANGE_AUDIO range;
    } request{};
    request.pin = pinProperty(KSPROPERTY_PIN_DATAINTERSECTION, WavePinRenderStream);
    request.list = {sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO), 1};
    request.range = {{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                       KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}},
                     8, 8, 24, 44100, 96000};
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE result{};
    ULONG returned = 0;
    // A zero length asks for the size: the 64-byte data format plus the 40-byte extensible wave
    // format is 104. A buffer of 100 is then an error, not a size query.
    EXPECT_EQ(rig.property(filter, &request, sizeof request, &result, 0, &returned), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(returned, 104u);
    EXPECT_EQ(rig.property(filter, &request, sizeof request, &result, 100), STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(rig.property(filter, &request, sizeof request, &result, sizeof result, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 104u);
    // A reference into result, so the checks after the second request read the new answer through
    // it.
    const WAVEFORMATEX& w = result.WaveFormatExt.Format;
    EXPECT_EQ(result.DataFormat.FormatSize, 104u);
    EXPECT_EQ(w.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(w.nChannels, 2u);
    EXPECT_EQ(w.wBitsPerSample, 32u);     // the client's maximum exceeds our minimum
    EXPECT_EQ(w.nSamplesPerSec, 48000u);  // the card's current rate lies in the client's range
    // Two channels of 4 bytes make 8 per frame, and 48000 * 8 = 384000 per second. cbSize is the
    // 40-byte extensible format less the 18-byte basic one.
    EXPECT_EQ(w.nBlockAlign, 8u);
    EXPECT_EQ(w.nAvgBytesPerSec, 384000u);
    EXPECT_EQ(w.cbSize, 22u);
    EXPECT_EQ(result.WaveFormatExt.Samples.wValidBitsPerSample, 32u);
    EXPECT_EQ(result.DataFormat.SampleSize, 8u);
    // Out of the card's rate: the smaller maximum; 16 bits when the client
    // goes no higher than our minimum.
    request.range.MinimumSampleFrequency = 8000;
    // 48000 now lies outside the client's range, so the rate becomes the lower of the two maxima,
    // 22050 against 192000. With 16-bit samples a stereo frame shrinks to 4 bytes.
    request.range.MaximumSampleFrequency = 22050;
    request.range.MaximumBitsPerSample = 16;
    ASSERT_EQ(rig.property(filter, &request, sizeof request, &result, sizeof result), STATUS_SUCCESS);
    EXPECT_EQ(w.nSamplesPerSec, 22050u);
    EXPECT_EQ(w.wBitsPerSample, 16u);
    EXPECT_EQ(w.nBlockAlign, 4u);
    // The lowest rate asked for is above the pin's maximum of 192000, so the ranges do not meet at
    // all.
    request.range.MinimumSampleFrequency = 200000;
    request.range.MaximumSampleFrequency = 384000;
    EXPECT_EQ(rig.property(filter, &request, sizeof request, &result, sizeof result), STATUS_NO_MATCH);
    request.range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
    EXPECT_EQ(rig.property(filter, &request, sizeof request, &result, sizeof result), STATUS_NO_MATCH);
}

TEST_F(WaveKs, ProposedFormats)
{
    struct Case {
        const char* what;
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE format;
        NTSTATUS expected;
    };
    // Two channels of 24 valid bits in 32-bit containers. Mask 3 names two speakers, front left
    // and right; 0x33 names four, too many for two channels, while 0 assigns none and is accepted.
    auto masked = [](ULONG mask) {
        auto f = waveFormat(2, 32, 24, 48000);
        f.WaveFormatExt.dwChannelMask = mask;
        return f;
    };
    // Two 16-bit channels need 4 bytes per frame. The 6 claimed here would fit packed 24-bit
    // samples, so the fields contradict each other.
    auto oddAlign = [] {
        auto f = waveFormat(2, 16, 16, 48000, false);
        f.WaveFormatExt.Format.nBlockAlign = 6;
        return f;
    };
    const Case cases[] = {
        {"24 in 32, 48 kHz, mask 3", masked(3), STATUS_SUCCESS},
        {"mask 0", masked(0), STATUS_SUCCESS},
        {"mask 0x33", masked(0x33), STATUS_NO_MATCH},
        {"plain PCM 16 bits", waveFormat(2, 16, 16, 44100, false), STATUS_SUCCESS},
        {"one channel", waveFormat(1, 16, 16, 48000, false), STATUS_NO_MATCH},
        {"8 bits", waveFormat(2, 8, 8, 48000, false), STATUS_NO_MATCH},
        {"400 kHz", waveFormat(2, 16, 16, 400000, false), STATUS_NO_MATCH},
        {"block alignment of packed samples", oddAlign(), STATUS_NO_MATCH},
    };
    for (const auto& c : cases) {
        KSP_PIN p = pinProperty(KSPROPERTY_PIN_PROPOSEDATAFORMAT, WavePinRenderStream, KSPROPERTY_TYPE_SET);
        // The request takes a writable buffer, so each case is sent as a copy. Its length is the
        // size the format itself declares, which differs between plain and extensible ones.
        auto f = c.format;
        EXPECT_EQ(rig.property(filter, &p, sizeof p, &f, f.DataFormat.FormatSize), c.expected) << c.what;
    }
    KSP_PIN p = pinProperty(KSPROPERTY_PIN_PROPOSEDATAFORMAT, WavePinRenderStream, KSPROPERTY_TYPE_SET);
    auto f = masked(3);
    ULONG returned = 0;
    EXPECT_EQ(rig.property(filter, &p, sizeof p, &f, 0, &returned), STATUS_BUFFER_OVERFLOW);
    // 82 is the least a proposal can be: the 64-byte data format and the 18-byte basic wave
    // format.
    EXPECT_EQ(returned, 82u);
    EXPECT_EQ(rig.property(filter, &p, sizeof p, &f, 81), STATUS_BUFFER_TOO_SMALL);
    // An extensible proposal cut short at 82 bytes has no channel mask.
    EXPECT_EQ(rig.property(filter, &p, sizeof p, &f, 82), STATUS_NO_MATCH);
    // Basic support at every buffer size.
    p.Property.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
    KSPROPERTY_DESCRIPTION d{};
    EXPECT_EQ(rig.property(filter, &p, sizeof p, &d, sizeof d, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 40u);
    // 0x202 is set (2) and basic support (0x200) without get: a format can be proposed here but
    // not read back.
    EXPECT_EQ(d.AccessFlags, 0x202u);
    EXPECT_EQ(d.DescriptionSize, 40u);
    ULONG access = 0;
    EXPECT_EQ(rig.property(filter, &p, sizeof p, &access, 4, &returned), STATUS_SUCCESS);
    EXPECT_EQ(access, 0x202u);
    EXPECT_EQ(rig.property(filter, &p, sizeof p, &access, 0, &returned), STATUS_BUFFER_OVERFLOW);
    // The size reported to an empty request is that of the access flags alone, 4, although a
    // larger buffer receives the 40-byte description.
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(rig.property(filter, &p, sizeof p, &access, 2), STATUS_BUFFER_TOO_SMALL);
}

TEST_F(WaveKs, PinFormatsAreChecked)
{
    struct Case {
        const char* what;
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE format;
        NTSTATUS expected;
    };
    // Replaces just the tag, leaving the size and the extensible part valid, so the refusal can
    // come from nothing else.
    auto tagged = [](USHORT tag) {
        auto f = waveFormat(2, 32, 32, 48000);
        f.WaveFormatExt.Format.wFormatTag = tag;
        return f;
    };
    // The tag still says extensible, but the size of 82 and a cbSize of 0 leave no room for the
    // valid bits, mask and subformat.
    auto shortExtensible = [] {
        auto f = waveFormat(2, 32, 32, 48000);
        f.DataFormat.FormatSize = 82;
        f.WaveFormatExt.Format.cbSize = 0;
        return f;
    };
    // Creating a pin reports finer reasons than a proposal, which answers STATUS_NO_MATCH for its
    // refusals: a shape the pin lacks, a rate below 8000 and a foreign tag each have their own
    // status here.
    const Case cases[] = {
        {"one channel on a stereo pair", waveFormat(1, 16, 16, 48000), STATUS_NOT_SUPPORTED},
        {"8 bits", waveFormat(2, 8, 8, 48000, false), STATUS_NOT_SUPPORTED},
        {"24 bits packed", waveFormat(2, 24, 24, 48000, false), STATUS_NOT_SUPPORTED},
        {"4 kHz", waveFormat(2, 16, 16, 4000, false), STATUS_INVALID_PARAMETER},
        {"extensible without its extensible part", shortExtensible(), STATUS_NOT_SUPPORTED},
        {"float tag", tagged(WAVE_FORMAT_IEEE_FLOAT), STATUS_UNSUCCESSFUL},
    };
    for (const auto& c : cases) {
        NTSTATUS status;
        EXPECT_EQ(pin(c.format, WavePinRenderStream, &status), nullptr) << c.what;
        EXPECT_EQ(status, c.expected) << c.what;
    }
    NTSTATUS status;
    // A plain 44100 Hz format is accepted although the card runs at 48000: creating a pin does not
    // compare it with the card's current rate.
    PFILE_OBJECT p = pin(waveFormat(2, 16, 16, 44100, false), WavePinRenderStream, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    rig.close(p);
}

TEST_F(WaveKs, BufferStateAndPositionThroughALifetime)
{
    const ULONG latency = hwLatency(rig.card());
    auto f = waveFormat(2, 32, 24, 48000);
    PFILE_OBJECT p = pin(f);
    ASSERT_NE(p, nullptr);
    KSRTAUDIO_BUFFER b{};
    // The buffer must hold at least two frames more than the card's latency. A frame is 8 bytes
    // here, two channels in 32-bit containers, so one frame less is refused.
    EXPECT_EQ(rig.allocate(p, (latency + 1) * 8, &b), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(rig.allocate(p, (latency + 2) * 8, &b), STATUS_SUCCESS);
    // While the pin is stopped a new allocation replaces the earlier one. Two notifications in
    // 96000 bytes give the 48000-byte interval the log reports.
    ASSERT_EQ(rig.allocate(p, 96000, &b, 2), STATUS_SUCCESS);
    EXPECT_EQ(b.ActualBufferSize, 96000u);
    EXPECT_NE(nthost::log::text().find("Event every 48000 Bytes"), std::string::npos);

    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // The host hears of every signal (the machine writes the program's eventfd).
    static int heard;
    // The counter is static because the callback is a plain function pointer and cannot capture.
    // It is reset here in case the test runs more than once in a process.
    heard = 0;
    HANDLE h = nthost::ob::insertEvent(&event, EVENT_ALL_ACCESS, nullptr, nullptr, nullptr,
                                       [](PKEVENT, PVOID) { ++heard; });
    KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY r{};
    r.Property = ksProperty(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT);
    r.NotificationEvent = h;
    EXPECT_EQ(rig.property(p, &r, sizeof r, nullptr, 0), STATUS_SUCCESS);

    // Filled with a pattern first, so the zero found at the last byte after RUN proves that the
    // whole length was cleared.
    std::memset(b.BufferAddress, 0x77, 96000);
    EXPECT_EQ(rig.setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    // A single request for RUN from STOP passes through the states between, so the card sees the
    // open before the start.
    EXPECT_EQ(rig.ops().calls, (std::vector<std::string>{"open", "start"}));
    EXPECT_EQ(static_cast<UCHAR*>(b.BufferAddress)[95999], 0u);  // zeroed on RUN
    // The id names endpoint 0, two channels, playback.
    StreamOpsCard::Open* open = rig.ops().find({0, 2, 1});
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->buffer.size, 96000u);
    EXPECT_EQ(open->buffer.address, b.BufferAddress);  // this process is the program here
    EXPECT_EQ(open->format.wave.Samples.wValidBitsPerSample, 24u);

    // The events come every half buffer: after 6000 frames of 8 bytes.
    rig.ops().moveFrames(open->id, 5999);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    rig.ops().moveFrames(open->id, 1);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    // A notification event stays signalled until cleared. Without this the second check would pass
    // even if no second event came.
    KeClearEvent(&event);
    rig.ops().moveFrames(open->id, 6000);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(heard, 2);
    KSAUDIO_POSITION position{};
    EXPECT_EQ(rig.position(p, &position), STATUS_SUCCESS);
    // 96000 equals the buffer size, yet the position reads 96000 and not 0: it counts bytes played
    // and is not wrapped at the buffer's end.
    EXPECT_EQ(position.PlayOffset, 12000u * 8);
    EXPECT_EQ(position.WriteOffset, 12000u * 8);

    // Paused and run again: the position goes on; stopped: back to 0.
    EXPECT_EQ(rig.setState(p, KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(rig.setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(rig.position(p, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, 96000u);
    // A running stream keeps its buffer; a new one can be allocated only after STOP.
    EXPECT_EQ(rig.allocate(p, 9600, &b), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(rig.setState(p, KSSTATE_STOP), STATUS_SUCCESS);
    // Pausing stops the card stream without closing it, so running again adds a start but no
    // second open. STOP is what closes it.
    EXPECT_EQ(rig.ops().calls, (std::vector<std::string>{"open", "start", "stop", "start", "stop", "close"}));
    EXPECT_EQ(rig.position(p, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, 0u);
    EXPECT_TRUE(rig.ops().open.empty());

    // The pin holds a reference to the registered event and the handle another, so the count can
    // reach 0 only after both are gone. The event lives on this stack frame, so nothing may still
    // refer to it when the test returns. The two pool checks show that closing the pin also freed
    // the driver's own allocations under those tags.
    rig.close(p);
    nthost::ob::closeHandle(h);
    EXPECT_EQ(nthost::ob::references(&event), 0u);  // the pin let go of it
    EXPECT_EQ(nthost::pool::live("OSST").blocks, 0u);
    EXPECT_EQ(nthost::pool::live("PcPg").blocks, 0u);
}

TEST_F(WaveKs, PositionIsARunningCountThatWrapsAt4GiB)
{
    PFILE_OBJECT p = pin(waveFormat(2, 32, 32, 48000));
    ASSERT_NE(p, nullptr);
    KSRTAUDIO_BUFFER b{};
    ASSERT_EQ(rig.allocate(p, 48000, &b), STATUS_SUCCESS);
    ASSERT_EQ(rig.setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    StreamId id{0, 2, 1};
    // 2^32 / 8 bytes per frame, less 3 frames: just below the wrap.
    const ULONG64 framesToWrap = (1ull << 32) / 8;
    rig.ops().moveFrames(id, ULONG(framesToWrap - 3));
    KSAUDIO_POSITION before{}, after{};
    ASSERT_EQ(rig.position(p, &before), STATUS_SUCCESS);
    // Three frames before the wrap is 3 * 8 = 24 bytes below 2^32, which is 0xFFFFFFE8.
    EXPECT_EQ(before.PlayOffset, 0xFFFFFFE8u);
    rig.ops().moveFrames(id, 5);
    ASSERT_EQ(rig.position(p, &after), STATUS_SUCCESS);
    // Five more frames are 40 bytes: 24 reach the wrap and 16 go past it.
    EXPECT_EQ(after.PlayOffset, 16u);  // 32 bits, not reduced to the buffer
    // What a consumer does: the unsigned 32-bit difference is the progress.
    EXPECT_EQ(ULONG(ULONG(after.PlayOffset) - ULONG(before.PlayOffset)), 40u);
    rig.close(p);
}

TEST_F(WaveKs, StatesOutOfOrderAndRefusedOpensLeaveTheStateAlone)
{
    PFILE_OBJECT p = pin(waveFormat(2, 16, 16, 48000, false));
    ASSERT_NE(p, nullptr);
    // No buffer: the card is not asked to move frames into nothing.
    EXPECT_EQ(rig.setState(p, KSSTATE_RUN), STATUS_INVALID_DEVICE_STATE);
    // The step to ACQUIRE was taken before the refusal and is kept. It makes no call to the card,
    // so the list of operations is still empty.
    EXPECT_EQ(rig.state(p), ULONG(KSSTATE_ACQUIRE));
    EXPECT_TRUE(rig.ops().calls.empty());
    KSRTAUDIO_BUFFER b{};
    EXPECT_EQ(rig.allocate(p, 9600, &b), STATUS_DEVICE_NOT_READY);  // only in STOP
    EXPECT_EQ(rig.setState(p, KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(rig.allocate(p, 9600, &b), STATUS_SUCCESS);
    // A rate the card is locked against: the open fails, the pin stays in ACQUIRE.
    EXPECT_EQ(rig.card().send(26, 44100).status, STATUS_SUCCESS);
    EXPECT_EQ(rig.setState(p, KSSTATE_RUN), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(rig.state(p), ULONG(KSSTATE_ACQUIRE));
    // Command 27 releases the lock, and the same request for RUN now succeeds from ACQUIRE without
    // going back to STOP.
    rig.card().send(27);
    EXPECT_EQ(rig.setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    // A running pin closed by its program is stopped and closed on the card.
    rig.close(p);
    // (The first close is the STOP of a stream the card never opened.)
    EXPECT_EQ(rig.ops().calls, (std::vector<std::string>{"close", "open", "open", "start", "stop", "close"}));
    EXPECT_TRUE(rig.ops().open.empty());
}

TEST_F(WaveKs, FormatChangesKeepTheWidthAndTheChannels)
{
    PFILE_OBJECT p = pin(waveFormat(2, 32, 32, 48000));
    ASSERT_NE(p, nullptr);
    KSPROPERTY set = ksProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET);
    // Only the rate differs from the pin's format, which a stopped pin accepts; reading the format
    // back confirms that it was stored.
    auto f = waveFormat(2, 32, 32, 96000);
    EXPECT_EQ(rig.property(p, &set, sizeof set, &f, sizeof f), STATUS_SUCCESS);
    KSPROPERTY get = ksProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE now{};
    ASSERT_EQ(rig.property(p, &get, sizeof get, &now, sizeof now), STATUS_SUCCESS);
    EXPECT_EQ(now.WaveFormatExt.Format.nSamplesPerSec, 96000u);
    // 16-bit samples would change the size of a frame, so the pin refuses them even while stopped.
    auto narrower = waveFormat(2, 16, 16, 48000);
    EXPECT_EQ(rig.property(p, &set, sizeof set, &narrower, sizeof narrower), STATUS_INVALID_PARAMETER);
    KSRTAUDIO_BUFFER b{};
    ASSERT_EQ(rig.allocate(p, 9600, &b), STATUS_SUCCESS);
    ASSERT_EQ(rig.setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    // The same format was accepted before, so the running state is the one reason left for
    // refusing it.
    f = waveFormat(2, 32, 32, 96000);
    EXPECT_EQ(rig.property(p, &set, sizeof set, &f, sizeof f), STATUS_INVALID_PARAMETER);  // never while running
    rig.close(p);
}

TEST_F(WaveKs, LatencyAndRegisters)
{
    const ULONG latency = hwLatency(rig.card());
    PFILE_OBJECT p = pin(waveFormat(2, 16, 16, 48000, false));
    ASSERT_NE(p, nullptr);
    KSPROPERTY l = ksProperty(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_HWLATENCY);
    KSRTAUDIO_HWLATENCY hw{};
    ASSERT_EQ(rig.property(p, &l, sizeof l, &hw, sizeof hw), STATUS_SUCCESS);
    // One channel of a 16-bit frame takes 2 bytes, hence the latency in frames times 2.
    EXPECT_EQ(hw.FifoSize, latency * 2);  // frames in bytes per channel
    EXPECT_EQ(hw.ChipsetDelay, 1u);
    EXPECT_EQ(hw.CodecDelay, 1u);
    KSRTAUDIO_HWREGISTER_PROPERTY rp{};
    rp.Property = ksProperty(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_CLOCKREGISTER);
    KSRTAUDIO_HWREGISTER reg{};
    ASSERT_EQ(rig.property(p, &rp, sizeof rp, &reg, sizeof reg), STATUS_SUCCESS);
    CardClockRegister expected{};
    rig.card().card()->clockRegisterInfo(&expected);
    // The clock register is handed out as the card's own address, not a copy, so a client can read
    // the card's time without a request.
    EXPECT_EQ(reg.Register, const_cast<ULONG*>(expected.address));
    EXPECT_EQ(reg.Width, 32u);
    EXPECT_EQ(reg.Numerator, 1u);
    EXPECT_EQ(reg.Accuracy, 1u);
    rp.Property.Id = KSPROPERTY_RTAUDIO_POSITIONREGISTER;
    // The position register is not offered, so clients have to ask for the position. The log line
    // shows that the request did reach the stream rather than being turned away earlier.
    EXPECT_EQ(rig.property(p, &rp, sizeof rp, &reg, sizeof reg), STATUS_NOT_IMPLEMENTED);
    EXPECT_NE(nthost::log::text().find("OstrelMiniportWaveRTStream::GetPositionRegister() CALLED"), std::string::npos);
    rig.close(p);
}

TEST_F(WaveKs, PowerDownClosesTheCardStreamAndZeroesThePosition)
{
    PFILE_OBJECT p = pin(waveFormat(2, 32, 32, 48000));
    ASSERT_NE(p, nullptr);
    KSRTAUDIO_BUFFER b{};
    ASSERT_EQ(rig.allocate(p, 9600, &b), STATUS_SUCCESS);
    // PAUSE is enough to open the stream on the card without starting it, which gives the power
    // change something to close.
    ASSERT_EQ(rig.setState(p, KSSTATE_PAUSE), STATUS_SUCCESS);
    IPowerNotify* power = nullptr;
    ASSERT_EQ(rig.miniport()->QueryInterface(IID_IPowerNotify, reinterpret_cast<PVOID*>(&power)), STATUS_SUCCESS);
    POWER_STATE d3;
    d3.DeviceState = PowerDeviceD3;
    power->PowerChangeNotify(d3);
    EXPECT_EQ(rig.ops().calls.back(), "close");
    // Starts from non-zero values so that the zeros below must have been written by the request.
    KSAUDIO_POSITION position{1, 1};
    EXPECT_EQ(rig.position(p, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, 0u);
    EXPECT_EQ(position.WriteOffset, 0u);
    POWER_STATE d0;
    d0.DeviceState = PowerDeviceD0;
    // Power returns before the pin is closed, so the close happens with the device back in D0. The
    // reference QueryInterface handed out is released here as well.
    power->PowerChangeNotify(d0);
    power->Release();
    rig.close(p);
}

TEST(WaveKsPair, OneChannelPairsUseTheMonoRangeAndSecondEndpointsNameTheirIndex)
{
    // Builds its own rig instead of using the fixture, for a one-channel pair at endpoint index 1,
    // and so closes the filter itself.
    WaveRig rig(1, 1, 1);
    ASSERT_EQ(rig.initStatus(), STATUS_SUCCESS);
    PFILE_OBJECT filter = rig.openFilter();
    ASSERT_NE(filter, nullptr);
    NTSTATUS status;
    auto stereo = waveFormat(2, 16, 16, 48000, false);
    EXPECT_EQ(rig.createPin(filter, WavePinRenderStream, &stereo.DataFormat, &status), nullptr);
    EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
    auto mono = waveFormat(1, 16, 16, 48000, false);
    PFILE_OBJECT p = rig.createPin(filter, WavePinCaptureStream, &mono.DataFormat, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    KSRTAUDIO_BUFFER b{};
    ASSERT_EQ(rig.allocate(p, 4800, &b), STATUS_SUCCESS);
    ASSERT_EQ(rig.setState(p, KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(rig.ops().open.size(), 1u);
    // The card stream must carry the pair's own index, its single channel and, for the capture
    // pin, a playback flag of 0; otherwise the card would open a different stream.
    EXPECT_EQ(rig.ops().open[0].id.endpointIndex, 1u);
    EXPECT_EQ(rig.ops().open[0].id.channelCount, 1u);
    EXPECT_EQ(rig.ops().open[0].id.isPlayback, 0u);
    rig.close(p);
    rig.close(filter);
}

// The real driver on a K1: its Wave1 filter opened by name, its physical
// connection, a pin and its buffer. (Walking past ACQUIRE needs the card's
// stream operations.)
TEST(WaveKsDriver, Wave1OfAStartedK1AnswersAsAProgramAsksIt)
{
    // Declared before the adapter, so it is destroyed after it.
    LayerScope scope;
    AdapterRig adapter;
    ASSERT_EQ(adapter.start(), STATUS_SUCCESS);
    NTSTATUS status;
    PFILE_OBJECT filter = nthost::portcls::openFilter(adapter.fdo(), u"Wave2", &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    KSP_PIN p = pinProperty(KSPROPERTY_PIN_PHYSICALCONNECTION, WavePinRenderBridge);
    // The symbolic link name is a variable-length string at the end of the structure; the extra
    // characters give it room.
    struct {
        KSPIN_PHYSICALCONNECTION c;
        WCHAR more[32];
    } link{};
    ASSERT_EQ(nthost::portcls::property(adapter.fdo(), filter, &p, sizeof p, &link, sizeof link), STATUS_SUCCESS);
    // A bridge pin names the filter and pin it is wired to. Wave and topology filters pair by
    // number, so Wave2 answers with Topology2.
    EXPECT_EQ(link.c.Pin, ULONG(TopologyPinRenderBridge));
    EXPECT_EQ(std::u16string(link.c.SymbolicLinkName), u"Topology2");
    p.PinId = WavePinCaptureBridge;
    ASSERT_EQ(nthost::portcls::property(adapter.fdo(), filter, &p, sizeof p, &link, sizeof link), STATUS_SUCCESS);
    EXPECT_EQ(link.c.Pin, ULONG(TopologyPinCaptureBridge));
    p.PinId = WavePinRenderStream;
    // A stream pin is where a program connects, so it has no physical connection to report.
    EXPECT_EQ(nthost::portcls::property(adapter.fdo(), filter, &p, sizeof p, &link, sizeof link), STATUS_NOT_FOUND);

    auto f = waveFormat(2, 32, 32, 48000);
    PFILE_OBJECT pin = nthost::portcls::createPin(adapter.fdo(), filter, WavePinRenderStream, &f.DataFormat, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    KSRTAUDIO_BUFFER_PROPERTY b{};
    b.Property = ksProperty(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_BUFFER);
    b.RequestedBufferSize = 9600;
    KSRTAUDIO_BUFFER out{};
    // The pin is still stopped, the state in which a buffer can be allocated, so this works
    // without any stream operation on the card.
    EXPECT_EQ(nthost::portcls::property(adapter.fdo(), pin, &b, sizeof b, &out, sizeof out), STATUS_SUCCESS);
    EXPECT_EQ(out.ActualBufferSize, 9600u);
    nthost::portcls::closeObject(adapter.fdo(), pin);
    nthost::portcls::closeObject(adapter.fdo(), filter);

    // A topology filter answers the same pin and topology requests, and has
    // no pins a program creates.
    PFILE_OBJECT topology = nthost::portcls::openFilter(adapter.fdo(), u"Topology1", &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    KSPROPERTY ctypes = ksProperty(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES);
    ULONG count = 0;
    EXPECT_EQ(nthost::portcls::property(adapter.fdo(), topology, &ctypes, sizeof ctypes, &count, 4), STATUS_SUCCESS);
    EXPECT_EQ(count, ULONG(TopologyPinCount));
    struct {
        KSMULTIPLE_ITEM h;
        GUID g[2];
    } categories{};
    KSPROPERTY c = ksProperty(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES);
    ASSERT_EQ(nthost::portcls::property(adapter.fdo(), topology, &c, sizeof c, &categories, sizeof categories),
              STATUS_SUCCESS);
    EXPECT_EQ(categories.h.Count, 2u);
    EXPECT_EQ(categories.g[1], KSCATEGORY_TOPOLOGY);
    // The request still asks for the physical connection; only the pin changes. The answer mirrors
    // the wave side: Topology1 leads back to Wave1 and its render bridge.
    p.PinId = TopologyPinRenderBridge;
    ASSERT_EQ(nthost::portcls::property(adapter.fdo(), topology, &p, sizeof p, &link, sizeof link), STATUS_SUCCESS);
    EXPECT_EQ(link.c.Pin, ULONG(WavePinRenderBridge));
    EXPECT_EQ(std::u16string(link.c.SymbolicLinkName), u"Wave1");
    // The format is one the wave filter has just accepted, so the refusal comes from the topology
    // filter and not from the format.
    EXPECT_EQ(nthost::portcls::createPin(adapter.fdo(), topology, TopologyPinLineOut, &f.DataFormat, &status), nullptr);
    EXPECT_NE(status, STATUS_SUCCESS);
    // Handles are closed from the inside out, pins before their filter and filters before the
    // device is removed.
    nthost::portcls::closeObject(adapter.fdo(), topology);
    EXPECT_EQ(adapter.remove(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace rig
