// AdapterPower: the power bookkeeping of every object the adapter hands to
// PortCls as its IAdapterPowerManagement (the card, and the placeholder of a
// device without hardware). The device states D0 to D3 are accepted and
// taken; any other state is refused and ignored.
#pragma once

#include <portcls.h>

class AdapterPower : public IAdapterPowerManagement {
public:
    VOID PowerChangeState(POWER_STATE newState) override
    {
        if (isDeviceState(newState.DeviceState))
            powerState_ = newState.DeviceState;
    }
    NTSTATUS QueryPowerChangeState(POWER_STATE newStateQuery) override
    {
        return isDeviceState(newStateQuery.DeviceState) ? STATUS_SUCCESS : STATUS_NOT_IMPLEMENTED;
    }
    NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES) override { return STATUS_SUCCESS; }

    ULONG powerState() const { return powerState_; }

protected:
    ULONG powerState_ = PowerDeviceD0;

private:
    static bool isDeviceState(ULONG state) { return state >= PowerDeviceD0 && state <= PowerDeviceD3; }
};
