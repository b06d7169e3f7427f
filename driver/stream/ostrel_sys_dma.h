// OstrelSysDMA: holds the card's DMA adapter and the map registers granted.
#pragma once

#include "common_buffer.h"

// Owns one DMA adapter from delayedInit until destruction. It cannot be copied, because a second
// owner would return the same adapter twice. Until delayedInit succeeds, adapter() is null and
// mapRegisters() is 0, so a caller can test for readiness before it allocates.
class OstrelSysDMA {
public:
    OstrelSysDMA() = default;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    ~OstrelSysDMA();
    OstrelSysDMA(const OstrelSysDMA&) = delete;
    OstrelSysDMA& operator=(const OstrelSysDMA&) = delete;

    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS delayedInit(_In_ PDEVICE_OBJECT physicalDeviceObject, _In_ PDEVICE_DESCRIPTION description);
    PDMA_ADAPTER adapter() const { return adapter_; }
    ULONG mapRegisters() const { return mapRegisters_; }

    _IRQL_requires_max_(PASSIVE_LEVEL)
    PVOID allocateCommonBuffer(_In_ ULONG length, _Out_ PPHYSICAL_ADDRESS logicalAddress);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID freeCommonBuffer(_In_ ULONG length, _In_ PHYSICAL_ADDRESS logicalAddress, _In_ PVOID virtualAddress);

private:
    PDMA_ADAPTER adapter_ = nullptr;
    ULONG mapRegisters_ = 0;
};
