// Malformed node requests on the real driver's topology filters: each gets
// its status, none touches the card.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "topology_rig.h"

namespace rig {
namespace {

// Every register the topology handlers can write.
std::vector<uint32_t> touchable(TopologyRig& rig)
{
    // The registers are read in a fixed order, 16 amplifier words, 32 mixer words, 2 codec gains,
    // the microphone option and the MCU priorities, 52 in all, so two results can be compared
    // element by element.
    std::vector<uint32_t> v;
    for (unsigned i = 0; i < 8; ++i) {
        v.push_back(rig.reg(ampIn(i)));
        v.push_back(rig.reg(ampOut(i)));
    }
    // Both ends are included: 0x08 to 0x84 in steps of 4 gives 32 words.
    for (uint32_t off = 0x08; off <= 0x84; off += 4)
        v.push_back(rig.reg(sim::reg::kMixer + off));
    v.push_back(rig.reg(codecGain(0)));
    v.push_back(rig.reg(codecGain(1)));
    v.push_back(rig.reg(kMicOptionRegister));
    v.push_back(rig.reg(sim::reg::kMcu + sim::reg::kMcuPriorities));
    return v;
}

// Resizes the data that follows the node id, where a volume or mute request carries its channel. A
// size of 0 drops the channel and 2 leaves part of it; growing would pad with zeros. The request
// is taken by value, so the caller's own stays whole.
NodeRequest withInstance(NodeRequest r, size_t bytes)
{
    r.instance.resize(bytes, 0);
    return r;
}

// One card and one open filter serve every case in turn. The registers are read before the first
// request and compared after the last, while status and returned size are checked for each
// request.
TEST(TopologyBadInput, RequestsGetTheirStatusAndChangeNothing)
{
    TopologyRig rig;
    ASSERT_EQ(rig.startStatus(), STATUS_SUCCESS);
    PFILE_OBJECT f = rig.open();
    ASSERT_NE(f, nullptr);
    // Read after the start and the open, so whatever those two write belongs to the baseline.
    const std::vector<uint32_t> before = touchable(rig);

    const ULONG get = KSPROPERTY_TYPE_GET, set = KSPROPERTY_TYPE_SET, basic = KSPROPERTY_TYPE_BASICSUPPORT;
    auto dev = NodeRequest::devSpecific;
    auto volume = [](ULONG node, ULONG channel, ULONG verb) {
        return NodeRequest::channel(KSPROPERTY_AUDIO_VOLUMELEVEL, node, channel, verb);
    };
    auto mute = [](ULONG node, ULONG channel, ULONG verb) {
        return NodeRequest::channel(KSPROPERTY_AUDIO_MUTE, node, channel, verb);
    };
    // Only the property id is replaced; node 0 and the SET verb stay as built.
    NodeRequest cpuSet = dev(0, set);
    cpuSet.id = KSPROPERTY_AUDIO_CPU_RESOURCES;
    // A well-formed request sent to a node without that property: the node number is valid, so the
    // expected status is "not found" and not "invalid parameter".
    NodeRequest volumeOnSelection = volume(4, 0, get);
    NodeRequest devOnVolume = dev(0, set);
    struct Case {
        const char* what;
        NodeRequest request;
        // Bytes of value sent; 0 also sends a null pointer. What a missing value gives depends on
        // the node: 6 and 11 answer with an overflow status and the 4 bytes they need, 13 with an
        // invalid parameter and 0.
        ULONG valueSize;
        NTSTATUS status;
        ULONG returned;
    } cases[] = {
        {"node beyond the filter's 14", dev(14, set), 4, STATUS_INVALID_PARAMETER, 0},
        {"node 0xFFFFFFFF", dev(0xFFFFFFFF, set), 4, STATUS_INVALID_PARAMETER, 0},
        {"node 0xFFFFFFFF, volume", volume(0xFFFFFFFF, 0, set), 4, STATUS_INVALID_PARAMETER, 0},
        {"value missing", dev(6, set), 0, STATUS_BUFFER_OVERFLOW, 4},
        {"value short", dev(6, set), 3, STATUS_BUFFER_TOO_SMALL, 0},
        {"selection value short", dev(4, set), 2, STATUS_BUFFER_TOO_SMALL, 0},
        {"cross-point value missing", dev(11, set), 0, STATUS_BUFFER_OVERFLOW, 4},
        {"clock value short", dev(12, set), 2, STATUS_INVALID_PARAMETER, 0},
        {"rate value missing", dev(13, get), 0, STATUS_INVALID_PARAMETER, 0},
        {"rate written", dev(13, set), 4, STATUS_INVALID_PARAMETER, 0},
        {"two verbs", dev(6, get | set), 4, STATUS_INVALID_PARAMETER, 0},
        {"no verb", dev(6, 0), 4, STATUS_INVALID_PARAMETER, 0},
        {"another verb", dev(6, KSPROPERTY_TYPE_SETSUPPORT), 4, STATUS_INVALID_PARAMETER, 0},
        {"describe with a verb", dev(6, basic | set), 4, STATUS_INVALID_PARAMETER, 0},
        {"volume without a channel", withInstance(volume(0, 0, set), 0), 4, STATUS_INVALID_PARAMETER, 0},
        {"volume channel cut short", withInstance(volume(0, 0, set), 2), 4, STATUS_INVALID_PARAMETER, 0},
        {"volume value short", volume(0, 0, set), 2, STATUS_INVALID_PARAMETER, 0},
        {"volume channel 2", volume(3, 2, set), 4, STATUS_INVALID_PARAMETER, 0},
        {"volume channel 0x80000000", volume(0, 0x80000000, set), 4, STATUS_INVALID_PARAMETER, 0},
        {"mute channel 2", mute(1, 2, set), 4, STATUS_INVALID_PARAMETER, 0},
        {"mute without a channel", withInstance(mute(2, 0, set), 0), 4, STATUS_INVALID_PARAMETER, 0},
        {"mute value short", mute(2, 0, set), 1, STATUS_INVALID_PARAMETER, 0},
        {"volume property on the selection node", volumeOnSelection, 4, STATUS_NOT_FOUND, 0},
        {"device-specific property on a volume node", devOnVolume, 4, STATUS_NOT_FOUND, 0},
        {"CPU resources written", cpuSet, 4, STATUS_INVALID_DEVICE_REQUEST, 0},
        {"mute described by the port", mute(1, 0, basic), 4, STATUS_SUCCESS, 4},
        {"microphone node without the option", dev(15, set), 4, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        // Larger than any size in the table, so no request reads past it.
        std::array<uint8_t, 16> value{};
        LONG v = -2000;  // a SET's value, where one fits
        std::memcpy(value.data(), &v, sizeof v);
        // A start value that no case expects, so an untouched count cannot pass for 0 or 4.
        ULONG returned = 0xEEEE;
        EXPECT_EQ(rig.send(f, c.request, c.valueSize ? value.data() : nullptr, c.valueSize, &returned), c.status)
            << c.what;
        EXPECT_EQ(returned, c.returned) << c.what;
    }
    // One comparison covers all the cases; a mismatch shows the register's index in the list, not
    // the request that caused it.
    EXPECT_EQ(touchable(rig), before);

    // A node property cut short of its node id never reaches a handler.
    KSPROPERTY shortProperty = ksRequest(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC,
                                          KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY);
    LONG v = 0;
    // The length passed is that of the plain property header, which ends before the node id,
    // although the topology flag announces one.
    EXPECT_EQ(nthost::portcls::property(rig.device(), f, &shortProperty, sizeof shortProperty, &v, sizeof v),
              STATUS_INVALID_BUFFER_SIZE);
    // Compared with the same baseline again, now including the short request.
    EXPECT_EQ(touchable(rig), before);
}

}  // namespace
}  // namespace rig
