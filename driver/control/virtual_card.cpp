#include "virtual_card.h"

VirtualCard::~VirtualCard() { DbgPrint("%s(){%p} : DTOR CALLED", "VirtualCard::~VirtualCard", this); }

NTSTATUS VirtualCard::NonDelegatingQueryInterface(REFIID iid, PVOID* object)
{
    if (object && IsEqualGUID(iid, IID_IAdapterPowerManagement)) {
        *object = static_cast<IAdapterPowerManagement*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

VOID VirtualCard::PowerChangeState(POWER_STATE newState)
{
    ULONG state = newState.DeviceState;
    if (state != powerState_ && state >= PowerDeviceD0 && state <= PowerDeviceD3)
        powerState_ = state;
}

NTSTATUS VirtualCard::QueryPowerChangeState(POWER_STATE newStateQuery)
{
    ULONG state = newStateQuery.DeviceState;
    return state >= PowerDeviceD0 && state <= PowerDeviceD3 ? STATUS_SUCCESS : STATUS_NOT_IMPLEMENTED;
}
