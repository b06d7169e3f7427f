// The filter descriptor of a pair: pins by halves with the pair's line
// names, the path nodes of the halves present, the device-specific nodes
// 4 to 13, the option's nodes, and the connections through the paths.
#include "topology_descriptor.h"

#include "common/name_guids.h"
#include "common/pool_tags.h"
#include "control/card_option.h"
#include "topology_tables.h"

// What the card's option appends its nodes through.
class OstrelMiniportTopology::NodeAppender : public ITopologyNodeTables {
public:
    explicit NodeAppender(OstrelMiniportTopology& filter) : filter_(filter) {}
    // An option node comes next in order and is a kind of the option's.
    NTSTATUS appendNode(ULONG node, ULONG kind) override
    {
        if (kind < KindMicGain || kind >= kNodeKinds || node != filter_.tables_->nodeCount ||
            filter_.nodes_.nodeOfKind[kind] != kNoNode)
            return STATUS_INVALID_PARAMETER;
        filter_.addNode(kind);
        return STATUS_SUCCESS;
    }

private:
    OstrelMiniportTopology& filter_;
};

VOID OstrelMiniportTopology::addNode(ULONG kind)
{
    const ULONG node = tables_->nodeCount++;
    PCNODE_DESCRIPTOR& d = tables_->nodes[node];
    d.Flags = 0;
    d.AutomationTable = kNodeKindDescriptors[kind].automation;
    d.Type = kNodeKindDescriptors[kind].type;
    d.Name = &kNodeNames[kind];
    nodes_.enter(node, kind);
}

VOID OstrelMiniportTopology::addConnection(ULONG fromNode, ULONG fromPin, ULONG toNode, ULONG toPin)
{
    tables_->connections[tables_->connectionCount++] = {fromNode, fromPin, toNode, toPin};
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::buildDescriptor()
{
    PAGED_CODE();
    tables_ = static_cast<TopologyTables*>(ExAllocatePoolZero(PagedPool, sizeof(TopologyTables), kPoolTagTopology));
    if (!tables_)
        return STATUS_INSUFFICIENT_RESOURCES;

    // Pins: the static table, with the line connectors named for the pair.
    RtlCopyMemory(tables_->pins, kTopologyPins, sizeof tables_->pins);
    tables_->pins[TopologyPinLineOut].KsPinDescriptor.Name = &renderLineName_;
    tables_->pins[TopologyPinLineIn].KsPinDescriptor.Name = &captureLineName_;
    describeFilter({tables_->pins, kTopologyPinRoles, TopologyPinCount});
    ULONG renderIn = kNoPin, renderOut = kNoPin, captureIn = kNoPin, captureOut = kNoPin;
    pinOf(RenderBridge, &renderIn);
    pinOf(RenderStream, &renderOut);
    pinOf(CaptureBridge, &captureIn);
    pinOf(CaptureStream, &captureOut);

    nodes_.clear();
    const bool render = renderIn != kNoPin;
    const bool capture = captureIn != kNoPin;
    if (render) {
        addNode(KindRenderVolume);
        addNode(KindRenderMute);
    }
    if (capture) {
        addNode(KindCaptureMute);
        addNode(KindCaptureVolume);
    }
    for (ULONG kind = KindSelection; kind <= KindSamplingRate; ++kind)
        addNode(kind);
    for (ChannelCache& c : pathCaches_)
        c.clear();
    {
        TopologyLock lock;
        for (ChannelCache& c : controlCaches_)
            c.clear();
        for (CrossPointEntry& e : crossPoints_)
            e = {};
    }
    NodeAppender appender(*this);
    card_->addTopologyNodes(&appender, tables_->nodeCount);  // the option appends through the appender

    const ULONG* node = nodes_.nodeOfKind;
    if (render) {
        addConnection(KSFILTER_NODE, renderIn, node[KindRenderVolume], 1);
        addConnection(node[KindRenderVolume], 0, node[KindRenderMute], 1);
        addConnection(node[KindRenderMute], 0, KSFILTER_NODE, renderOut);
    }
    if (capture) {
        addConnection(KSFILTER_NODE, captureIn, node[KindCaptureMute], 1);
        addConnection(node[KindCaptureMute], 0, node[KindCaptureVolume], 1);
        addConnection(node[KindCaptureVolume], 0, KSFILTER_NODE, captureOut);
    }

    filter_.NodeSize = sizeof(PCNODE_DESCRIPTOR);
    filter_.NodeCount = tables_->nodeCount;
    filter_.Nodes = tables_->nodes;
    filter_.ConnectionCount = tables_->connectionCount;
    filter_.Connections = tables_->connections;
    return STATUS_SUCCESS;
}
