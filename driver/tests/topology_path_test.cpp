// The standard volume and mute nodes of the two paths, their CPU
// resources and the render volume's control change event, through KS
// requests on the real driver's filters, checked on the amplifiers.
#include <gtest/gtest.h>

#include "nthost/object.h"
#include "topology_rig.h"

namespace rig {
namespace {


// Fixture for requests on the first pair's filter: `f` is the Topology1 handle the base class
// opened. The setters take their value by copy and send the copy's address, so a test can pass a
// literal.
struct TopologyPaths : TopologyTest {
    // `value` is read for a SET and written for a GET. The filter is a parameter, so the request
    // isn't tied to `f`.
    NTSTATUS mute(PFILE_OBJECT filter, ULONG node, ULONG channel, ULONG verb, LONG* value)
    {
        return rig.send(filter, NodeRequest::channel(KSPROPERTY_AUDIO_MUTE, node, channel, verb), value,
                        sizeof *value);
    }
    NTSTATUS setVolume(ULONG node, ULONG channel, LONG v) { return rig.volume(f, node, channel, KSPROPERTY_TYPE_SET, &v); }
    NTSTATUS setMute(ULONG node, ULONG channel, LONG m) { return mute(f, node, channel, KSPROPERTY_TYPE_SET, &m); }
    LONG getMute(ULONG node, ULONG channel)
    {
        // Starts at -1, so a GET that succeeds without writing anything is not mistaken for mute
        // off (0) or on (1).
        LONG m = -1;
        EXPECT_EQ(mute(f, node, channel, KSPROPERTY_TYPE_GET, &m), STATUS_SUCCESS);
        return m;
    }
};

TEST_F(TopologyPaths, VolumeWritesTheChannelsAmplifierAndReadsTheCard)
{
    // An amplifier register holds the volume plus 901, so -100 gives 801, while the other channel
    // stays at 901, which is volume 0.
    ASSERT_EQ(setVolume(kRenderVolume, 1, -100), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(1)), 801u);
    EXPECT_EQ(rig.reg(ampIn(0)), 901u);
    // 122 is the top of the range that basic support reports and would be code 1023, yet the
    // register must show 120 + 901 = 1021. The first pair's capture channels sit at output
    // amplifiers 4 and 5.
    ASSERT_EQ(setVolume(kCaptureVolume, 0, 122), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampOut(4 + 0)), 1021u);  // applied as 120
    // Read from the card each time, not from what was written.
    rig.poke(ampIn(1), 500);
    LONG v = 0;
    ASSERT_EQ(rig.volume(f, kRenderVolume, 1, KSPROPERTY_TYPE_GET, &v), STATUS_SUCCESS);
    // The GET takes the 901 off again: 500 - 901 = -401. A remembered value would have come back
    // as -100.
    EXPECT_EQ(v, 500 - 901);
    // The second pair drives the card's channels 2 and 3.
    PFILE_OBJECT second = rig.open(u"Topology2");
    v = -20;
    // Channel 1 of the second pair is card channel 3, whose register becomes 901 - 20 = 881. The
    // first pair's channel 1 must keep the poked 500.
    ASSERT_EQ(rig.volume(second, kRenderVolume, 1, KSPROPERTY_TYPE_SET, &v), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(3)), 881u);
    EXPECT_EQ(rig.reg(ampIn(1)), 500u);
}

TEST_F(TopologyPaths, VolumeChannelRules)
{
    // Channels are 0 and 1. The all-ones channel means both, and only for a SET, since a GET has
    // room for a single value.
    struct Case {
        ULONG channel;
        ULONG verb;
        NTSTATUS status;
    } cases[] = {
        {0, KSPROPERTY_TYPE_GET, STATUS_SUCCESS},
        {1, KSPROPERTY_TYPE_GET, STATUS_SUCCESS},
        {2, KSPROPERTY_TYPE_GET, STATUS_INVALID_PARAMETER},
        {2, KSPROPERTY_TYPE_SET, STATUS_INVALID_PARAMETER},
        {0x7FFFFFFF, KSPROPERTY_TYPE_SET, STATUS_INVALID_PARAMETER},
        {0xFFFFFFFFu, KSPROPERTY_TYPE_GET, STATUS_INVALID_PARAMETER},
        {0xFFFFFFFFu, KSPROPERTY_TYPE_SET, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        // Set afresh for each case because a successful GET overwrites it. The accepted SET then
        // writes -300 + 901 = 601.
        LONG v = -300;
        EXPECT_EQ(rig.volume(f, kCaptureVolume, c.channel, c.verb, &v), c.status) << c.channel << " " << c.verb;
    }
    // The SET on every channel wrote both.
    EXPECT_EQ(rig.reg(ampOut(4)), 601u);
    EXPECT_EQ(rig.reg(ampOut(5)), 601u);
    // Amplifier 6 is where a capture channel 2 would land, so its 901 shows that the refused SETs
    // did not reach the next pair.
    EXPECT_EQ(rig.reg(ampOut(6)), 901u);
}

TEST_F(TopologyPaths, MuteActsOnBothChannelsOfItsPath)
{
    // Two different volumes, codes 801 and 701, so that a later unmute which mixed up the channels
    // would show.
    ASSERT_EQ(setVolume(kRenderVolume, 0, -100), STATUS_SUCCESS);
    ASSERT_EQ(setVolume(kRenderVolume, 1, -200), STATUS_SUCCESS);
    // Sent for channel 1 only, yet both amplifiers go to 0. Channel 0's cached mute stays 0, which
    // is why both GETs below report 0 while the path is silent.
    ASSERT_EQ(setMute(kRenderMute, 1, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(0)), 0u);
    EXPECT_EQ(rig.reg(ampIn(1)), 0u);
    EXPECT_EQ(rig.reg(ampOut(4)), 901u);  // the capture path untouched
    // Only the cached value is per channel, and a GET reports channel 0's.
    EXPECT_EQ(getMute(kRenderMute, 0), 0);
    EXPECT_EQ(getMute(kRenderMute, 1), 0);
    ASSERT_EQ(setMute(kRenderMute, 0, 1), STATUS_SUCCESS);
    EXPECT_EQ(getMute(kRenderMute, 1), 1);
    // A volume written while muted keeps the channel silent.
    ASSERT_EQ(setVolume(kRenderVolume, 0, -50), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(0)), 0u);
    // Unmuting gives each channel its cached volume back.
    ASSERT_EQ(setMute(kRenderMute, 0xFFFFFFFF, 0), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(0)), 851u);
    EXPECT_EQ(rig.reg(ampIn(1)), 701u);
    // A capture mute on channels never given a volume unmutes them at 0 dB.
    ASSERT_EQ(setMute(kCaptureMute, 0, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampOut(4)), 0u);
    EXPECT_EQ(rig.reg(ampOut(5)), 0u);
    ASSERT_EQ(setMute(kCaptureMute, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampOut(4)), 901u);
    EXPECT_EQ(rig.reg(ampOut(5)), 901u);
    // Channel 2 is refused for mute as it is for volume.
    EXPECT_EQ(setMute(kCaptureMute, 2, 1), STATUS_INVALID_PARAMETER);
}

TEST_F(TopologyPaths, VolumeBasicSupportDescribesOneRange)
{
    struct {
        KSPROPERTY_DESCRIPTION d;
        KSPROPERTY_MEMBERSHEADER h;
        KSPROPERTY_STEPPING_LONG s;
        // Room past the 72-byte record, filled with a pattern below, to show that the handler
        // writes no more than it reports although the buffer is larger.
        ULONG beyond;
    } whole{};
    whole.beyond = 0xABABABAB;
    ULONG returned = 0;
    NodeRequest r = NodeRequest::channel(KSPROPERTY_AUDIO_VOLUMELEVEL, kRenderVolume, 0, KSPROPERTY_TYPE_BASICSUPPORT);
    ASSERT_EQ(rig.send(f, r, &whole, sizeof whole, &returned), STATUS_SUCCESS);
    // 40 bytes of description, 16 of members header and 16 of stepping range make the 72.
    EXPECT_EQ(returned, 72u);
    // GET (1), SET (2) and basic support (0x200) together.
    EXPECT_EQ(whole.d.AccessFlags, 0x203u);
    EXPECT_EQ(whole.d.DescriptionSize, 72u);
    EXPECT_EQ(whole.d.PropTypeSet.Set, KSPROPTYPESETID_General);
    EXPECT_EQ(whole.d.PropTypeSet.Id, 3u);  // VT_I4
    EXPECT_EQ(whole.d.MembersListCount, 1u);
    EXPECT_EQ(whole.h.MembersFlags, ULONG(KSPROPERTY_MEMBER_STEPPEDRANGES));
    EXPECT_EQ(whole.h.MembersSize, 16u);
    EXPECT_EQ(whole.h.MembersCount, 1u);
    EXPECT_EQ(whole.h.Flags, 0u);
    EXPECT_EQ(whole.s.SteppingDelta, 1u);
    // The bounds are the ends of the ten-bit register code: -901 + 901 = 0 and 122 + 901 = 1023.
    EXPECT_EQ(whole.s.Bounds.SignedMinimum, -901);
    EXPECT_EQ(whole.s.Bounds.SignedMaximum, 122);
    EXPECT_EQ(whole.beyond, 0xABABABABu);

    KSPROPERTY_DESCRIPTION only{};
    // With room for the description alone, 40 bytes come back, but DescriptionSize still says 72
    // so a client can learn the size to ask for.
    ASSERT_EQ(rig.send(f, r, &only, sizeof only, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 40u);
    EXPECT_EQ(only.DescriptionSize, 72u);
    ULONG flags = 0;
    // A buffer of one ULONG gets just the access flags; anything smaller, like the USHORT below,
    // is refused.
    ASSERT_EQ(rig.send(f, r, &flags, sizeof flags, &returned), STATUS_SUCCESS);
    EXPECT_EQ(flags, 0x203u);
    USHORT tooSmall = 0;
    EXPECT_EQ(rig.send(f, r, &tooSmall, sizeof tooSmall), STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(TopologyPaths, CpuResourcesAreNotTheHosts)
{
    for (ULONG node : {kRenderVolume, kRenderMute, kCaptureMute, kCaptureVolume}) {
        // Preset to a value other than the expected answer, so a GET that wrote nothing would fail
        // the check.
        ULONG v = 0xFFFF;
        NodeRequest r = NodeRequest::devSpecific(node, KSPROPERTY_TYPE_GET);
        // The device-specific request is reused for its shape, a node with no channel after it;
        // only the property id changes.
        r.id = KSPROPERTY_AUDIO_CPU_RESOURCES;
        ASSERT_EQ(rig.send(f, r, &v, sizeof v), STATUS_SUCCESS) << node;
        EXPECT_EQ(v, ULONG(KSAUDIO_CPU_RESOURCES_NOT_HOST_CPU)) << node;
        USHORT small = 0;
        EXPECT_EQ(rig.send(f, r, &small, sizeof small), STATUS_BUFFER_TOO_SMALL) << node;
        // The property is read-only, so a SET is refused even with a buffer of the right size.
        r.verb = KSPROPERTY_TYPE_SET;
        EXPECT_EQ(rig.send(f, r, &v, sizeof v), STATUS_INVALID_DEVICE_REQUEST) << node;
    }
}

// Adds a notification event, its handle and a valid enable request for the render volume node,
// which the tests then alter field by field. The event's reference count shows what is registered:
// 1 is the handle alone, and each enabled record adds one.
struct ControlChange : TopologyPaths {
    KEVENT event;
    HANDLE handle = nullptr;
    KSE_NODE request{};
    void SetUp() override
    {
        // The base goes first: it checks that the card started and opens `f`, which the requests
        // below are sent to.
        TopologyPaths::SetUp();
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        handle = nthost::ob::insertEvent(&event);
        request.Event.Set = KSEVENTSETID_AudioControlChange;
        request.Event.Id = KSEVENT_CONTROL_CHANGE;
        request.Event.Flags = KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_TOPOLOGY;
        request.NodeId = kRenderVolume;
    }
    void TearDown() override { nthost::ob::closeHandle(handle); }
    // Returns a new record for the same handle on each call. A test keeps the record it enabled,
    // because disabling takes that same one.
    KSEVENTDATA data() const
    {
        KSEVENTDATA d{};
        d.NotificationType = KSEVENTF_EVENT_HANDLE;
        d.EventHandle.Event = handle;
        return d;
    }
    NTSTATUS enable(PFILE_OBJECT filter, KSEVENTDATA* d)
    {
        return nthost::portcls::enableEvent(rig.device(), filter, &request, sizeof request, d);
    }
};

TEST_F(ControlChange, RegisteringSucceedsAndNothingFires)
{
    KSEVENTDATA d = data();
    ASSERT_EQ(enable(f, &d), STATUS_SUCCESS);
    EXPECT_EQ(nthost::ob::references(&event), 2u);  // the handle's and the enabled event's
    LONG v = -40;
    ASSERT_EQ(rig.volume(f, kRenderVolume, 0, KSPROPERTY_TYPE_SET, &v), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    // A support query registers nothing, so it goes without event data.
    request.Event.Flags = KSEVENT_TYPE_BASICSUPPORT | KSEVENT_TYPE_TOPOLOGY;
    EXPECT_EQ(nthost::portcls::enableEvent(rig.device(), f, &request, sizeof request, nullptr, 0), STATUS_SUCCESS);
    EXPECT_EQ(nthost::portcls::disableEvent(rig.device(), f, &d), STATUS_SUCCESS);
    EXPECT_EQ(nthost::ob::references(&event), 1u);
    // The first disable dropped the registration and its reference, so the second finds nothing to
    // remove.
    EXPECT_EQ(nthost::portcls::disableEvent(rig.device(), f, &d), STATUS_UNSUCCESSFUL);
}

TEST_F(ControlChange, RequestsTheEventDoesNotAnswer)
{
    // A node that exists but lacks the event gives STATUS_NOT_FOUND, while a node past the
    // filter's 0 to 13 gives STATUS_INVALID_PARAMETER.
    struct Case {
        const char* what;
        ULONG node;
        ULONG flags;
        ULONG set;  // 0: the control change set, else another
        NTSTATUS status;
    } cases[] = {
        {"capture volume", kCaptureVolume, KSEVENT_TYPE_ENABLE, 0, STATUS_NOT_FOUND},
        {"selection node", 4, KSEVENT_TYPE_ENABLE, 0, STATUS_NOT_FOUND},
        {"node beyond", 14, KSEVENT_TYPE_ENABLE, 0, STATUS_INVALID_PARAMETER},
        {"no node", 0xFFFFFFFF, KSEVENT_TYPE_ENABLE, 0, STATUS_INVALID_PARAMETER},
        {"one shot", kRenderVolume, KSEVENT_TYPE_ONESHOT, 0, STATUS_INVALID_DEVICE_REQUEST},
        {"two types", kRenderVolume, KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT, 0, STATUS_INVALID_PARAMETER},
        {"buffered", kRenderVolume, KSEVENT_TYPE_ENABLEBUFFERED, 0, STATUS_INVALID_PARAMETER},
        {"another set", kRenderVolume, KSEVENT_TYPE_ENABLE, 1, STATUS_NOT_FOUND},
        {"set support", kRenderVolume, KSEVENT_TYPE_SETSUPPORT, 0, STATUS_SUCCESS},
        {"another set's support", kRenderVolume, KSEVENT_TYPE_SETSUPPORT, 1, STATUS_NOT_FOUND},
    };
    for (const Case& c : cases) {
        request.NodeId = c.node;
        request.Event.Flags = c.flags | KSEVENT_TYPE_TOPOLOGY;
        request.Event.Set = c.set ? KSPROPSETID_Audio : KSEVENTSETID_AudioControlChange;
        KSEVENTDATA d = data();
        EXPECT_EQ(enable(f, &d), c.status) << c.what;
    }
    EXPECT_EQ(nthost::ob::references(&event), 1u);  // nothing kept
    // Short records and bad handles.
    request = {};
    // The cleared request has NodeId 0, which is kRenderVolume, so the node stays valid and each
    // check below fails for its own reason.
    request.Event.Set = KSEVENTSETID_AudioControlChange;
    request.Event.Flags = KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_TOPOLOGY;
    KSEVENTDATA d = data();
    // Sized as a plain KSEVENT, the request ends before the NodeId that its topology flag calls
    // for.
    EXPECT_EQ(nthost::portcls::enableEvent(rig.device(), f, &request, sizeof(KSEVENT), &d), STATUS_INVALID_BUFFER_SIZE);
    EXPECT_EQ(nthost::portcls::enableEvent(rig.device(), f, &request, sizeof request, &d, 16), STATUS_INVALID_BUFFER_SIZE);
    d.EventHandle.Event = reinterpret_cast<HANDLE>(0x7777);
    EXPECT_EQ(enable(f, &d), STATUS_INVALID_HANDLE);
    // Restores the good handle, leaving the notification type as the only thing wrong.
    d = data();
    d.NotificationType = KSEVENTF_DPC;
    EXPECT_EQ(enable(f, &d), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(nthost::portcls::disableEvent(rig.device(), f, &d, 8), STATUS_INVALID_BUFFER_SIZE);
}

// The handle's close disables what it left enabled.
TEST_F(ControlChange, ClosingTheHandleDisablesItsEvents)
{
    // A second handle on the same filter, so that its registrations can be told from those of `f`.
    PFILE_OBJECT other = rig.open();
    KSEVENTDATA d = data();
    KSEVENTDATA e = data();
    ASSERT_EQ(enable(other, &d), STATUS_SUCCESS);
    ASSERT_EQ(enable(other, &e), STATUS_SUCCESS);
    // Two records naming the same event count as two registrations, each with its own reference
    // beside the handle's.
    EXPECT_EQ(nthost::ob::references(&event), 3u);
    EXPECT_EQ(nthost::portcls::disableEvent(rig.device(), f, &d), STATUS_UNSUCCESSFUL);  // not this handle's
    rig.close(other);
    EXPECT_EQ(nthost::ob::references(&event), 1u);
}

// The handler itself: the port's verbs succeed, any other is refused.
TEST_F(ControlChange, TheHandlerAnswersOnlyThePortsVerbs)
{
    const PCFILTER_DESCRIPTOR* d = rig.description();
    ASSERT_NE(d, nullptr);
    const PCAUTOMATION_TABLE* table = d->Nodes[kRenderVolume].AutomationTable;
    ASSERT_EQ(table->EventCount, 1u);
    const PCEVENT_ITEM& item = table->Events[0];
    EXPECT_EQ(item.Flags, ULONG(PCEVENT_ITEM_FLAG_ENABLE | PCEVENT_ITEM_FLAG_BASICSUPPORT));
    // The handler is called directly, without the port's own checks. Verbs are matched whole, so 3
    // is refused like 8 and PCEVENT_VERB_NONE.
    for (ULONG verb : {ULONG(PCEVENT_VERB_ADD), ULONG(PCEVENT_VERB_REMOVE), ULONG(PCEVENT_VERB_SUPPORT), ULONG(PCEVENT_VERB_NONE), 3u, 8u}) {
        PCEVENT_REQUEST r{};
        r.Node = kRenderVolume;
        r.EventItem = &item;
        r.Verb = verb;
        bool known = verb == PCEVENT_VERB_ADD || verb == PCEVENT_VERB_REMOVE || verb == PCEVENT_VERB_SUPPORT;
        EXPECT_EQ(item.Handler(&r), known ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER) << verb;
    }
}

}  // namespace
}  // namespace rig
