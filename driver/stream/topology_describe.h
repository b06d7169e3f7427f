// What the topology handlers share about values: the check of a
// device-specific value buffer and the BASICSUPPORT descriptions (a
// KSPROPERTY_DESCRIPTION, then a member list as the buffer has room).
#pragma once

#include <portcls.h>

#include "topology_nodes.h"

// Variant type codes of the PropTypeSet (VARENUM).
constexpr ULONG kVtI4 = 3;
constexpr ULONG kVtBool = 11;
constexpr ULONG kVtUi4 = 19;

// Every node control is read, written and described.
constexpr ULONG kNodeAccess = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;

// The GET, SET and BASICSUPPORT bits of a request's verb.
inline ULONG requestVerb(const PCPROPERTY_REQUEST* r)
{
    return r->Verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT);
}

// A 4-byte value buffer: 0 bytes asks for the size (overflow, 4), 1 to 3
// are too small (0), no buffer is unsuccessful (0). Nothing is touched
// when it fails.
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS checkValue(_Inout_ PPCPROPERTY_REQUEST request);

// The range description of a device-specific node kind (4 to 13): its
// value type and one KSPROPERTY_BOUNDS_LONG, 64 bytes in all (0 bytes asks
// for the size, 1 to 3 are too small). STATUS_INVALID_PARAMETER for
// another kind.
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS describeNode(_Inout_ PPCPROPERTY_REQUEST request, ULONG kind);

// Stepped ranges, one per channel given (16 × count + 56 bytes).
struct SteppedRanges {
    ULONG vt;
    ULONG accessFlags;
    ULONG count;         // ranges listed
    ULONG memberFlags;   // KSPROPERTY_MEMBER_FLAG_*
    LONG minimum;
    LONG maximum;
};
// The microphone nodes: 0 bytes asks for the size (overflow), 1 to 3 are
// too small.
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS describeChannels(_Inout_ PPCPROPERTY_REQUEST request, const SteppedRanges& ranges);
// The volume nodes: fewer than 4 bytes is an invalid request.
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS describeVolume(_Inout_ PPCPROPERTY_REQUEST request, const SteppedRanges& ranges);
