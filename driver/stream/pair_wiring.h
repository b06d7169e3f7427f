// What both miniports of a pair keep of its wiring: the pair, its endpoint
// and channel count, and the pin that plays each role.
#pragma once

#include "miniport_interfaces.h"

struct PairWiring {
    ULONG pairIndex = 0;
    USHORT endpointIndex = 0;
    USHORT channelCount = 0;
    ULONG pinOfRole[PinRoleCount] = {kNoPin, kNoPin, kNoPin, kNoPin};

    VOID set(ULONG pair, USHORT endpoint, USHORT channels)
    {
        pairIndex = pair;
        endpointIndex = endpoint;
        channelCount = channels;
    }
    // The pin of the role, kNoPin when the filter has none; always succeeds.
    NTSTATUS pinOf(PinRole role, PULONG pin) const
    {
        *pin = role < PinRoleCount ? pinOfRole[role] : kNoPin;
        return STATUS_SUCCESS;
    }
    // Numbers the next pin of the filter and records its role.
    ULONG addPin(PinRole role, ULONG& count)
    {
        pinOfRole[role] = count;
        return count++;
    }
};

// A filter descriptor over its pins (nodes and connections come with the
// filters' own work).
inline VOID describeFilter(PCFILTER_DESCRIPTOR& filter, const PCPIN_DESCRIPTOR* pins, ULONG pinCount)
{
    filter = {};
    filter.Version = 1;
    filter.PinSize = sizeof(PCPIN_DESCRIPTOR);
    filter.PinCount = pinCount;
    filter.Pins = pins;
    filter.NodeSize = sizeof(PCNODE_DESCRIPTOR);
}
