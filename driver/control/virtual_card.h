// VirtualCard: stands for a device started without hardware resources. It
// answers only IUnknown and IAdapterPowerManagement, so such a device
// builds no card and fails to start.
#pragma once

#include <portcls.h>

class VirtualCard : public IAdapterPowerManagement, public CUnknown {
public:
    explicit VirtualCard(PUNKNOWN outerUnknown) : CUnknown(outerUnknown) {}
    ~VirtualCard() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    VOID PowerChangeState(POWER_STATE newState) override;
    NTSTATUS QueryPowerChangeState(POWER_STATE newStateQuery) override;
    NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES) override { return STATUS_SUCCESS; }

private:
    ULONG powerState_ = PowerDeviceD0;
};
