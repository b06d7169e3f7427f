// The private interfaces by which the adapter wires a subdevice pair: each
// miniport tells the pin that plays a role, and the wave miniport learns the
// topology miniport of its pair.
#pragma once

#include <portcls.h>

DEFINE_GUID(IID_IOstrelTopologyMiniport, 0x741B11FE, 0xBE3E, 0x463E, 0x96, 0x04, 0x77, 0x4C, 0x3E, 0x03, 0xF3, 0xEB);
DEFINE_GUID(IID_IOstrelWaveMiniport, 0x223D1864, 0xFA7E, 0x46DC, 0x9C, 0xE3, 0x07, 0x00, 0x05, 0x24, 0x9D, 0x89);

// The role of a filter pin in the wiring of a pair.
enum PinRole : ULONG {
    RenderStream = 0,
    RenderBridge = 1,
    CaptureBridge = 2,
    CaptureStream = 3,
    PinRoleCount = 4,
};

constexpr ULONG kNoPin = 0xFFFFFFFF;

// Every call at PASSIVE_LEVEL, from the adapter's start.
struct IOstrelTopologyMiniport : IUnknown {
    virtual VOID setPair(_In_ ULONG pairIndex, _In_ USHORT endpointIndex, _In_ USHORT channelCount) = 0;
    // The pin of the role, kNoPin when the filter has none; always succeeds.
    virtual NTSTATUS pinOf(_In_ PinRole role, _Out_ PULONG pin) = 0;
};

struct IOstrelWaveMiniport : IUnknown {
    virtual VOID setPair(_In_ ULONG pairIndex, _In_ USHORT endpointIndex, _In_ USHORT channelCount) = 0;
    virtual NTSTATUS pinOf(_In_ PinRole role, _Out_ PULONG pin) = 0;
    // Keeps a reference to the pair's topology miniport.
    virtual VOID setTopology(_In_opt_ IOstrelTopologyMiniport* topology) = 0;
};

// Miniport creators, as createPortAndMiniport calls them.
typedef NTSTATUS (*MiniportCreator)(PUNKNOWN* Unknown, REFCLSID ClassId, PUNKNOWN OuterUnknown, POOL_TYPE PoolType);

// Allocates an aggregatable miniport zeroed from the pool PortCls asks for
// and hands out its non-delegating unknown with one reference.
template <typename Miniport>
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS createMiniport(_Outptr_ PUNKNOWN* unknown, _In_opt_ PUNKNOWN outerUnknown, _In_ POOL_TYPE poolType,
                        _In_ ULONG tag)
{
    PAGED_CODE();
    auto* m = new (poolType, tag) Miniport(outerUnknown);
    if (!m)
        return STATUS_INSUFFICIENT_RESOURCES;
    *unknown = m->NonDelegatingUnknown();
    (*unknown)->AddRef();
    return STATUS_SUCCESS;
}
