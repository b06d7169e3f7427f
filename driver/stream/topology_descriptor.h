// The descriptor tables a topology filter allocates at Init: its pins
// (with the pair's line names), room for every node kind, and the six
// connections of its two paths.
#pragma once

#include "topology_miniport.h"

constexpr ULONG kTopologyConnections = 6;

struct TopologyTables {
    PCPIN_DESCRIPTOR pins[TopologyPinCount];
    PCNODE_DESCRIPTOR nodes[kNodeKinds];
    PCCONNECTION_DESCRIPTOR connections[kTopologyConnections];
    ULONG nodeCount;
    ULONG connectionCount;
};
