// OstrelCardFactory: one per loaded driver. Builds the card object of a
// started device from its resources and PCI identity.
#pragma once

#include "card_option.h"
#include "flash_guard.h"
#include "common/pool_tags.h"

class OstrelCardFactory : public PoolObject {
public:
    // flashGuard: the driver's flash guard value (see flash_guard.h).
    _IRQL_requires_max_(PASSIVE_LEVEL)
    OstrelCardFactory(PDRIVER_OBJECT driverObject, PCUNICODE_STRING registryPath, ULONG flashGuard = kDefaultFlashGuard);
    ~OstrelCardFactory();
    OstrelCardFactory(const OstrelCardFactory&) = delete;
    OstrelCardFactory& operator=(const OstrelCardFactory&) = delete;

    // A physical card when the list has entries, else a VirtualCard. The
    // object comes back with one reference; on failure nothing is kept.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS createCard(PDEVICE_OBJECT physicalDeviceObject, PDEVICE_OBJECT deviceObject, PRESOURCELIST resourceList,
                        PUNKNOWN* card);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS buildPhysicalCard(PDEVICE_OBJECT physicalDeviceObject, PDEVICE_OBJECT deviceObject,
                               PRESOURCELIST resourceList, PUNKNOWN* card);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS CreateVirtualCard(PUNKNOWN* card);

    POOL_TYPE poolType() const { return NonPagedPoolNx; }
    ULONG poolTag() const { return kPoolTagFactory; }
    CardOption* noOption() { return &noOption_; }
    ULONG flashGuard() const { return flashGuard_; }
    PCUNICODE_STRING registryPath() const { return &registryPath_; }
    PDRIVER_OBJECT driverObject() const { return driverObject_; }

private:
    PDRIVER_OBJECT driverObject_;
    UNICODE_STRING registryPath_ = {};
    NoOption noOption_;
    ULONG flashGuard_;
};

// Driver-side names of the model codes 0 to 6 ("NONE", "OSTREL_MADI", ...).
PCSTR modelCodeName(ULONG modelCode);
