// OstrelSysDMA: holds the card's DMA adapter and the map registers granted.
#pragma once

#include "common_buffer.h"

class OstrelSysDMA {
public:
    OstrelSysDMA() = default;
    ~OstrelSysDMA();
    OstrelSysDMA(const OstrelSysDMA&) = delete;
    OstrelSysDMA& operator=(const OstrelSysDMA&) = delete;

    NTSTATUS delayedInit(PDEVICE_OBJECT physicalDeviceObject, PDEVICE_DESCRIPTION description);
    PDMA_ADAPTER adapter() const { return adapter_; }
    ULONG mapRegisters() const { return mapRegisters_; }

    PVOID allocateCommonBuffer(ULONG length, PPHYSICAL_ADDRESS logicalAddress);
    VOID freeCommonBuffer(ULONG length, PHYSICAL_ADDRESS logicalAddress, PVOID virtualAddress);

private:
    PDMA_ADAPTER adapter_ = nullptr;
    ULONG mapRegisters_ = 0;
};
