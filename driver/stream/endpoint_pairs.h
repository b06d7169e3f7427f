// Registration of a card's subdevice pairs at device start.
#pragma once

#include <portcls.h>

#include "control/ostrel_card_itf.h"
#include "miniport_interfaces.h"

struct AllocationParameters {
    POOL_TYPE poolType;
    ULONG tag;
};

NTSTATUS createPortAndMiniport(REFCLSID ClassId, MiniportCreator creator, PUNKNOWN* outMiniport, PPORT* outPort,
                               PUNKNOWN* outPortUnknown);

NTSTATUS registerEndpointPairs(PDEVICE_OBJECT DeviceObject, PRESOURCELIST ResourceList, PIRP Irp,
                               const AllocationParameters& allocation, IOstrelCard* card);
