// Registration of a card's subdevice pairs at device start.
#pragma once

#include <portcls.h>

#include "control/ostrel_card_itf.h"
#include "miniport_interfaces.h"

// Used for the four tables of registerEndpointPairs. The tag serves twice, since ExFreePoolWithTag
// must be given the tag of the allocation.
struct AllocationParameters {
    POOL_TYPE poolType;
    ULONG tag;
};

_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS createPortAndMiniport(_In_ REFCLSID ClassId, _In_ MiniportCreator creator, _Outptr_ PUNKNOWN* outMiniport,
                               _Outptr_ PPORT* outPort, _Outptr_ PUNKNOWN* outPortUnknown);

// The caller keeps its own card reference and releases it afterwards, as StartDevice does.
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS registerEndpointPairs(_In_ PDEVICE_OBJECT DeviceObject, _In_opt_ PRESOURCELIST ResourceList,
                               _In_opt_ PIRP Irp, _In_ const AllocationParameters& allocation, _In_ IOstrelCard* card);
