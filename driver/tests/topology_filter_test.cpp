// The topology filters' descriptions: pins with the pair's line names,
// nodes 0 to 13 (and the microphone option's 14 to 18), the six
// connections through the two paths, as the port keeps them and as a
// client reads them through KS topology requests.
#include <gtest/gtest.h>

#include "common/name_guids.h"
#include "stream/filter_ids.h"
#include "topology_rig.h"

namespace rig {
namespace {

template <typename T, size_t N>
struct KsList {
    KSMULTIPLE_ITEM header;
    T items[N];
};

// The device-specific nodes' name GUIDs differ in their first field.
constexpr ULONG kNodeNameData1[] = {0x185FEDE3, 0x185FEDE4, 0x185FEDE6, 0x185FEDE5, 0x57DED999, 0x57DED2F0, 0x57DED200,
                                    0x57DED3F0, 0x57DED301, 0x57DED300, 0x57DED1F0, 0x57DED100, 0x57DED400, 0x57DED500,
                                    0x57DED302, 0x57DED303, 0x57DED304, 0x57DED305, 0x57DED306};

const GUID& nodeType(ULONG node)
{
    if (node == 0 || node == 3)
        return KSNODETYPE_VOLUME;
    if (node == 1 || node == 2)
        return KSNODETYPE_MUTE;
    return KSNODETYPE_DEV_SPECIFIC;
}

void expectNodes(const PCFILTER_DESCRIPTOR* d, ULONG count)
{
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->NodeCount, count);
    ASSERT_EQ(d->NodeSize, sizeof(PCNODE_DESCRIPTOR));
    for (ULONG n = 0; n < count; ++n) {
        EXPECT_EQ(*d->Nodes[n].Type, nodeType(n)) << n;
        ASSERT_NE(d->Nodes[n].Name, nullptr) << n;
        EXPECT_EQ(d->Nodes[n].Name->Data1, kNodeNameData1[n]) << n;
        ASSERT_NE(d->Nodes[n].AutomationTable, nullptr) << n;
    }
    // Nodes 0 to 3 carry the standard names, 4 on the card's own.
    EXPECT_EQ(*d->Nodes[0].Name, kNameMasterVolume);
    EXPECT_EQ(*d->Nodes[4].Name, kNameChannelsSelection);
}

TEST(TopologyFilter, AK1PairHasFourteenNodesAndSixConnections)
{
    TopologyRig rig;
    ASSERT_EQ(rig.startStatus(), STATUS_SUCCESS);
    const PCFILTER_DESCRIPTOR* d = rig.description();
    expectNodes(d, 14);
    ASSERT_EQ(d->ConnectionCount, 6u);
    const PCCONNECTION_DESCRIPTOR expected[] = {
        {KSFILTER_NODE, TopologyPinRenderBridge, 0, 1}, {0, 0, 1, 1}, {1, 0, KSFILTER_NODE, TopologyPinLineOut},
        {KSFILTER_NODE, TopologyPinLineIn, 2, 1},       {2, 0, 3, 1}, {3, 0, KSFILTER_NODE, TopologyPinCaptureBridge},
    };
    for (ULONG i = 0; i < 6; ++i) {
        EXPECT_EQ(d->Connections[i].FromNode, expected[i].FromNode) << i;
        EXPECT_EQ(d->Connections[i].FromNodePin, expected[i].FromNodePin) << i;
        EXPECT_EQ(d->Connections[i].ToNode, expected[i].ToNode) << i;
        EXPECT_EQ(d->Connections[i].ToNodePin, expected[i].ToNodePin) << i;
    }
    ASSERT_EQ(d->PinCount, 4u);
    EXPECT_EQ(d->Pins[TopologyPinRenderBridge].KsPinDescriptor.Name, nullptr);
    EXPECT_EQ(*d->Pins[TopologyPinLineOut].KsPinDescriptor.Name, renderLineName(0, 2));
    EXPECT_EQ(d->Pins[TopologyPinLineOut].KsPinDescriptor.Name->Data1, 0xC8E9D000u);
    EXPECT_EQ(d->Pins[TopologyPinLineIn].KsPinDescriptor.Name->Data1, 0xC8E9D100u);
    EXPECT_EQ(*d->Pins[TopologyPinLineIn].KsPinDescriptor.Category, KSNODETYPE_LINE_CONNECTOR);
    EXPECT_EQ(d->AutomationTable, nullptr);
    EXPECT_EQ(d->CategoryCount, 0u);

    // The second pair: the same nodes, its own line names.
    const PCFILTER_DESCRIPTOR* second = rig.description(u"Topology2");
    expectNodes(second, 14);
    EXPECT_EQ(second->Pins[TopologyPinLineOut].KsPinDescriptor.Name->Data1, 0xC8E9D001u);
    EXPECT_EQ(second->Pins[TopologyPinLineIn].KsPinDescriptor.Name->Data1, 0xC8E9D101u);
}

TEST(TopologyFilter, TheMicrophoneOptionAddsNodes14To18)
{
    TopologyRig rig{k1Config(true)};
    ASSERT_EQ(rig.startStatus(), STATUS_SUCCESS);
    expectNodes(rig.description(u"Topology1"), 19);
    expectNodes(rig.description(u"Topology2"), 19);
    EXPECT_EQ(rig.description()->ConnectionCount, 6u);  // the option's nodes are connected to nothing
}

TEST(TopologyFilter, KsTopologyRequestsListTheNodesAndConnections)
{
    struct Case {
        bool mic;
        ULONG nodes;
    } cases[] = {{false, 14}, {true, 19}};
    for (const Case& c : cases) {
        TopologyRig rig{k1Config(c.mic)};
        PFILE_OBJECT f = rig.open();
        ASSERT_NE(f, nullptr);
        KSPROPERTY p = ksRequest(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES);
        KsList<GUID, 19> nodes{};
        ULONG returned = 0;
        ASSERT_EQ(nthost::portcls::property(rig.device(), f, &p, sizeof p, &nodes, sizeof nodes, &returned),
                  STATUS_SUCCESS);
        EXPECT_EQ(nodes.header.Count, c.nodes);
        EXPECT_EQ(returned, sizeof(KSMULTIPLE_ITEM) + c.nodes * sizeof(GUID));
        for (ULONG n = 0; n < c.nodes; ++n)
            EXPECT_EQ(nodes.items[n], nodeType(n)) << n;
        p = ksRequest(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS);
        KsList<KSTOPOLOGY_CONNECTION, 6> connections{};
        ASSERT_EQ(nthost::portcls::property(rig.device(), f, &p, sizeof p, &connections, sizeof connections),
                  STATUS_SUCCESS);
        EXPECT_EQ(connections.header.Count, 6u);
        EXPECT_EQ(connections.items[2].ToNode, KSFILTER_NODE);
        EXPECT_EQ(connections.items[2].ToNodePin, ULONG(TopologyPinLineOut));
    }
}

// The 64-channel model's one-channel pairs get filters of their own, with
// line names of their own block (the stereo names are the K1's).
TEST(TopologyFilter, OneChannelPairsHaveFiltersWithTheirOwnLineNames)
{
    TopologyRig rig{madiConfig()};
    ASSERT_EQ(rig.startStatus(), STATUS_SUCCESS);
    for (ULONG pair : {0u, 1u, 63u}) {
        std::string n = std::to_string(pair + 1);
        const PCFILTER_DESCRIPTOR* d = rig.description(u"Topology" + std::u16string(n.begin(), n.end()));
        expectNodes(d, 14);
        EXPECT_EQ(d->ConnectionCount, 6u);
        EXPECT_EQ(d->Pins[TopologyPinLineOut].KsPinDescriptor.Name->Data1, 0xC8E9D200u + pair) << pair;
        EXPECT_EQ(d->Pins[TopologyPinLineIn].KsPinDescriptor.Name->Data1, 0xC8E9D300u + pair) << pair;
    }
}

// What the one-channel filter's nodes do: one channel on the path nodes,
// values computed from what the card reports (it answers no gain
// operation), the clock node refused as the card refuses it.
TEST(TopologyFilter, OneChannelFiltersActOnOneChannel)
{
    TopologyRig rig{madiConfig()};
    ASSERT_EQ(rig.startStatus(), STATUS_SUCCESS);
    PFILE_OBJECT f = rig.open(u"Topology5");
    ASSERT_NE(f, nullptr);
    std::vector<uint32_t> tables;
    for (uint32_t off = 0; off < 0x3000; off += 4)
        tables.push_back(rig.reg(0x71000 + off));
    LONG v = 0;
    EXPECT_EQ(rig.volume(f, 0, 0, KSPROPERTY_TYPE_GET, &v), STATUS_SUCCESS);
    EXPECT_EQ(v, 65535 - 901);
    v = -100;
    EXPECT_EQ(rig.volume(f, 0, 0, KSPROPERTY_TYPE_SET, &v), STATUS_SUCCESS);
    EXPECT_EQ(rig.volume(f, 3, 1, KSPROPERTY_TYPE_SET, &v), STATUS_INVALID_PARAMETER);
    struct {
        KSPROPERTY_DESCRIPTION d;
        KSPROPERTY_MEMBERSHEADER h;
        KSPROPERTY_STEPPING_LONG s;
    } range{};
    ASSERT_EQ(rig.send(f, NodeRequest::channel(KSPROPERTY_AUDIO_VOLUMELEVEL, 3, 0, KSPROPERTY_TYPE_BASICSUPPORT),
                       &range, sizeof range),
              STATUS_SUCCESS);
    EXPECT_EQ(range.h.MembersCount, 1u);
    ASSERT_EQ(rig.select(f, 7, 7), STATUS_SUCCESS);
    EXPECT_EQ(rig.get(f, 4), 0x00070007);
    EXPECT_EQ(rig.get(f, 11), 65535 - 901);
    EXPECT_EQ(rig.get(f, 10), 0);
    EXPECT_EQ(rig.set(f, 11, -20), STATUS_SUCCESS);
    EXPECT_EQ(rig.get(f, 12, &v), STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(ULONG(rig.get(f, 13)), 48000u);
    // Nothing the driver wrote at the start changed.
    std::vector<uint32_t> after;
    for (uint32_t off = 0; off < 0x3000; off += 4)
        after.push_back(rig.reg(0x71000 + off));
    EXPECT_EQ(after, tables);
}

}  // namespace
}  // namespace rig
