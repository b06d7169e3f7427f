// VirtualCard: stands for a device started without hardware resources. It
// answers only IUnknown and IAdapterPowerManagement, so such a device
// builds no card and fails to start.
#pragma once

#include "adapter_power.h"

class VirtualCard : public AdapterPower, public CUnknown {
public:
    explicit VirtualCard(PUNKNOWN outerUnknown) : CUnknown(outerUnknown) {}
    ~VirtualCard() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;
};
