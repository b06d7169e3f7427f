// The clock, rate and microphone nodes and the device-specific nodes'
// descriptions, through KS requests on the real driver's filters.
#include <gtest/gtest.h>

#include "control/command_frames.h"
#include "ostrel/control_contract.h"
#include "sim/world.h"
#include "topology_rig.h"

namespace rig {
namespace {


// Sends property requests to topology nodes and then reads the simulated card's registers, so both
// the value a client sees and the bits the card receives are pinned down. TopologyStatus builds
// the rig with or without the microphone option, and Microphone turns it on for the preamplifier
// tests. Input nodes act on the channel chosen by the last select, so tests that read or write
// them select first. Values are compared raw, as a client receives them.
struct TopologyStatus : TopologyTest {
    explicit TopologyStatus(bool mic = false) : TopologyTest(k1Config(mic)) {}
};

TEST_F(TopologyStatus, RateNodeCarriesTheLock)
{
    EXPECT_EQ(ULONG(rig.get(f, kRate)), 48000u);
    IO_STATUS_BLOCK io = rig.adapter().deviceControl(IOCTL_OSTREL_COMMAND, request(ostrel::CmdLockSamplingRate, 96000));
    ASSERT_EQ(io.Status, STATUS_SUCCESS);
    // The rate and its lock share one value: 96000 is 0x17700, and bit 24 on top of it tells the
    // client that the rate is locked.
    EXPECT_EQ(ULONG(rig.get(f, kRate)), 0x01017700u);
    // Under the lock another rate is refused, and the read that follows proves the refusal
    // disturbed neither the rate nor the flag.
    EXPECT_EQ(rig.set(f, kRate, 44100), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ULONG(rig.get(f, kRate)), 0x01017700u);
}

TEST_F(TopologyStatus, ClockNodeListsTheAvailableSources)
{
    // The high half is a mask of the available sources and the low half the number of the current
    // one: 0x0008 is bit 3, and the low 3 names that same source.
    EXPECT_EQ(ULONG(rig.get(f, kClock)), 0x00080003u);  // the internal clock alone
    rig.sim().setSyncInput(sim::SyncInput::WordClock, {true, 48000});
    // The new signal adds bit 0 to the mask, 8 becoming 9, but the low half stays 3: a source that
    // appears is offered, not switched to.
    EXPECT_EQ(ULONG(rig.get(f, kClock)), 0x00090003u);
    // A write sets the first priority: the word clock, which the card takes.
    ASSERT_EQ(rig.set(f, kClock, 0x7F00), STATUS_SUCCESS);
    // The low byte of 0x7F00 is 0, the word clock's number; the bits above it neither spoil the
    // request nor reach the priorities.
    EXPECT_EQ(rig.reg(sim::reg::kMcu + sim::reg::kMcuPriorities) & 0xFFF, 0u);
    EXPECT_EQ(rig.sim().clockSource(), 0u);
    EXPECT_EQ(ULONG(rig.get(f, kClock)), 0x00090000u);
    EXPECT_EQ(rig.set(f, kClock, 4), STATUS_INVALID_PARAMETER);  // no such source
    EXPECT_EQ(rig.reg(sim::reg::kMcu + sim::reg::kMcuPriorities) & 0xFFF, 0u);
}

// The device-specific nodes' BASICSUPPORT, by the room the client gives.
TEST_F(TopologyStatus, DeviceSpecificNodesDescribeTheirRange)
{
    // Mirrors the full answer: a 40-byte description, a 16-byte members header and 8 bytes of
    // bounds, 64 in all.
    struct {
        KSPROPERTY_DESCRIPTION d;
        KSPROPERTY_MEMBERSHEADER h;
        KSPROPERTY_BOUNDS_LONG b;
    } whole{};
    // The vt column holds variant type numbers: 19 is an unsigned 32-bit value, 11 a Boolean, 3 a
    // signed 32-bit value. A maximum of -1 on an unsigned node is 0xFFFFFFFF seen through the
    // signed field.
    struct Case {
        ULONG node;
        ULONG vt;
        LONG minimum, maximum;
    } cases[] = {{4, 19, 0, -1}, {kExternalOutMute, 11, 0, 0}, {kExternalOutVolume, 3, -901, 122},
                 {kAnalogInGain, 3, -870, 400}, {kMixerMute, 11, 0, 0}, {11, 3, -901, 122},
                 {kClock, 19, 0, -1}, {kRate, 19, 0, -1}};
    for (const Case& c : cases) {
        NodeRequest r = NodeRequest::devSpecific(c.node, KSPROPERTY_TYPE_BASICSUPPORT);
        ULONG returned = 0;
        // Cleared for each node, so that fields left over from the previous answer cannot satisfy
        // the checks.
        whole = {};
        ASSERT_EQ(rig.send(f, r, &whole, sizeof whole, &returned), STATUS_SUCCESS) << c.node;
        EXPECT_EQ(returned, 64u) << c.node;
        // 0x203 is get (1), set (2) and basic support (0x200).
        EXPECT_EQ(whole.d.AccessFlags, 0x203u) << c.node;
        EXPECT_EQ(whole.d.DescriptionSize, 64u) << c.node;
        EXPECT_EQ(whole.d.PropTypeSet.Set, KSPROPTYPESETID_General) << c.node;
        EXPECT_EQ(whole.d.PropTypeSet.Id, c.vt) << c.node;
        EXPECT_EQ(whole.d.MembersListCount, 1u) << c.node;
        EXPECT_EQ(whole.h.MembersFlags, ULONG(KSPROPERTY_MEMBER_RANGES)) << c.node;
        EXPECT_EQ(whole.h.MembersSize, 8u) << c.node;
        EXPECT_EQ(whole.h.MembersCount, 1u) << c.node;
        EXPECT_EQ(whole.b.SignedMinimum, c.minimum) << c.node;
        EXPECT_EQ(whole.b.SignedMaximum, c.maximum) << c.node;
        // Less room: the description without its list, the flags, the size.
        ASSERT_EQ(rig.send(f, r, &whole, 63, &returned), STATUS_SUCCESS) << c.node;
        // One byte short of 64 gives the bare 40-byte description, not a list cut off in the
        // middle.
        EXPECT_EQ(returned, 40u) << c.node;
        EXPECT_EQ(whole.d.MembersListCount, 0u) << c.node;
        ULONG flags = 0;
        ASSERT_EQ(rig.send(f, r, &flags, 4, &returned), STATUS_SUCCESS) << c.node;
        EXPECT_EQ(flags, 0x203u) << c.node;
        // A request without a buffer asks for the size: it fails with overflow and reports 64.
        // Three bytes cannot hold even the flags, which is a different error.
        EXPECT_EQ(rig.send(f, r, nullptr, 0, &returned), STATUS_BUFFER_OVERFLOW) << c.node;
        EXPECT_EQ(returned, 64u) << c.node;
        EXPECT_EQ(rig.send(f, r, &flags, 3, &returned), STATUS_BUFFER_TOO_SMALL) << c.node;
    }
}

// Both inputs share the one option register, so a test can also see whether a write spilled into
// the other input's bits.
struct Microphone : TopologyStatus {
    Microphone() : TopologyStatus(true) {}
    uint32_t option() { return rig.reg(kMicOptionRegister); }
};

TEST_F(Microphone, PreamplifierGainInWholeDecibels)
{
    ASSERT_EQ(rig.select(f, 1, 0), STATUS_SUCCESS);
    // From 10 to 65 the code is the gain less 9: 10 gives 1, 40 gives 31, 65 gives 56. Anything
    // lower in the table becomes code 0 and reads back as 0; 70 becomes code 57 and reads back as
    // 65. Out-of-range gains are therefore accepted and clamped, not refused.
    struct Case {
        LONG value;
        uint32_t code;
        LONG readBack;
    } cases[] = {{5, 0, 0}, {40, 31, 40}, {70, 57, 65}, {10, 1, 10}, {65, 56, 65}, {-3, 0, 0}, {-100000, 0, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(rig.set(f, kMicGain, c.value), STATUS_SUCCESS) << c.value;
        EXPECT_EQ((option() >> 8) & 0x3F, c.code) << c.value;
        EXPECT_EQ(option() & 0x3F, 0u) << c.value;  // channel 0's field untouched
        EXPECT_EQ(rig.get(f, kMicGain), c.readBack) << c.value;
    }
}

TEST_F(Microphone, FlagsSwitchTheirBitsOfTheSelectedInput)
{
    // Each input owns three neighbouring bits, starting at 16 for input 0 and at 19 for input 1.
    struct Case {
        ULONG node;
        unsigned channel;
        unsigned bit;
    } cases[] = {{kMicPhantom, 0, 16}, {kMicPad, 0, 17}, {kMicPolarity, 0, 18},
                 {kMicPhantom, 1, 19}, {kMicPad, 1, 20}, {kMicPolarity, 1, 21}};
    for (const Case& c : cases) {
        ASSERT_EQ(rig.select(f, c.channel, 0), STATUS_SUCCESS);
        // Comparing the whole register with this value shows that a switch moves its own bit and
        // no other. Each case ends with the bit off again, so the next one starts from the same
        // state.
        const uint32_t before = option();
        ASSERT_EQ(rig.set(f, c.node, 0x100), STATUS_SUCCESS);  // only the low byte counts: off
        EXPECT_EQ(option(), before) << c.node;
        ASSERT_EQ(rig.set(f, c.node, 1), STATUS_SUCCESS);
        EXPECT_EQ(option(), before | (1u << c.bit)) << c.node << " " << c.channel;
        EXPECT_EQ(rig.get(f, c.node), 1) << c.node;
        ASSERT_EQ(rig.set(f, c.node, 0), STATUS_SUCCESS);
        EXPECT_EQ(option(), before) << c.node;
        EXPECT_EQ(rig.get(f, c.node), 0) << c.node;
    }
}

// Enabling the microphone takes the codec's line gain out; disabling it
// gives back the last code "Analog in gain" wrote.
TEST_F(Microphone, EnableTakesOverTheCodecGain)
{
    ASSERT_EQ(rig.select(f, 0, 0), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kAnalogInGain, -100), STATUS_SUCCESS);
    // 154 is (-100 + 870) / 5: steps of 5 counted from the node's minimum of -870.
    EXPECT_EQ(rig.reg(codecGain(0)), 154u);
    ASSERT_EQ(rig.set(f, kMicGain, 30), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kMicEnabled, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(codecGain(0)), 0u);
    EXPECT_TRUE(option() & (1u << 22));
    // The gain of 30 written before enabling is in force now, as 30 - 9 = 21.
    EXPECT_EQ(option() & 0x3F, 21u);
    EXPECT_EQ(rig.get(f, kMicEnabled), 1);
    ASSERT_EQ(rig.set(f, kMicEnabled, 0), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(codecGain(0)), 154u);
    EXPECT_FALSE(option() & (1u << 22));
    EXPECT_EQ(option() & 0x3F, 0u);
    // Input 1 was not selected, so its line gain has kept its code throughout.
    EXPECT_EQ(rig.reg(codecGain(1)), 174u);
}

TEST_F(Microphone, InputsOf2OrMoreAreRefused)
{
    // Selecting input 2 succeeds, since the limit belongs to the microphone nodes: they refuse
    // both reads and writes there, and the register must stay as it was.
    ASSERT_EQ(rig.select(f, 2, 0), STATUS_SUCCESS);
    const uint32_t before = option();
    for (ULONG node : {kMicGain, kMicPhantom, kMicPad, kMicPolarity, kMicEnabled}) {
        LONG v = 0;
        EXPECT_EQ(rig.get(f, node, &v), STATUS_INVALID_PARAMETER) << node;
        EXPECT_EQ(rig.set(f, node, 1), STATUS_INVALID_PARAMETER) << node;
    }
    EXPECT_EQ(option(), before);
}

TEST_F(Microphone, NodesDescribeOneSteppedRangePerChannel)
{
    // Here the list holds two stepped ranges of 16 bytes, one per input: 40 + 16 + 2 * 16 = 88.
    struct {
        KSPROPERTY_DESCRIPTION d;
        KSPROPERTY_MEMBERSHEADER h;
        KSPROPERTY_STEPPING_LONG s[2];
    } whole{};
    struct Case {
        ULONG node;
        ULONG vt;
        LONG maximum;
    } cases[] = {{kMicGain, 3, 65}, {kMicPhantom, 11, 1}, {kMicEnabled, 11, 1}};
    for (const Case& c : cases) {
        NodeRequest r = NodeRequest::devSpecific(c.node, KSPROPERTY_TYPE_BASICSUPPORT);
        ULONG returned = 0;
        ASSERT_EQ(rig.send(f, r, &whole, sizeof whole, &returned), STATUS_SUCCESS) << c.node;
        EXPECT_EQ(returned, 88u) << c.node;
        EXPECT_EQ(whole.d.AccessFlags, 0x203u);
        EXPECT_EQ(whole.d.DescriptionSize, 88u);
        EXPECT_EQ(whole.d.PropTypeSet.Id, c.vt) << c.node;
        EXPECT_EQ(whole.h.MembersFlags, ULONG(KSPROPERTY_MEMBER_STEPPEDRANGES));
        EXPECT_EQ(whole.h.MembersCount, 2u);
        EXPECT_EQ(whole.h.Flags, 0u);
        for (const auto& s : whole.s) {
            EXPECT_EQ(s.SteppingDelta, 1u);
            EXPECT_EQ(s.Bounds.SignedMinimum, 0);
            EXPECT_EQ(s.Bounds.SignedMaximum, c.maximum) << c.node;
        }
        EXPECT_EQ(rig.send(f, r, nullptr, 0, &returned), STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(returned, 88u);
        ASSERT_EQ(rig.send(f, r, &whole, 87, &returned), STATUS_SUCCESS);
        EXPECT_EQ(returned, 40u);
        // Unlike the nodes with a plain range, these keep a list count of 1 in the short 40-byte
        // answer.
        EXPECT_EQ(whole.d.MembersListCount, 1u);
    }
}

}  // namespace
}  // namespace rig
