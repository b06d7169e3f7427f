#include "ostrel_sys_dma.h"

#include "control/error_log.h"

OstrelSysDMA::~OstrelSysDMA()
{
    if (adapter_)
        adapter_->DmaOperations->PutDmaAdapter(adapter_);
}

NTSTATUS OstrelSysDMA::delayedInit(PDEVICE_OBJECT physicalDeviceObject, PDEVICE_DESCRIPTION description)
{
    ULONG mapRegisters = 0;
    adapter_ = IoGetDmaAdapter(physicalDeviceObject, description, &mapRegisters);
    if (!adapter_) {
        DbgPrint("%s() : Error when getting DMA adapter", "OstrelSysDMA::delayedInit");
        writeErrorLogEntry(physicalDeviceObject, kErrorLogDmaAllocation);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    mapRegisters_ = mapRegisters;
    return STATUS_SUCCESS;
}

PVOID OstrelSysDMA::allocateCommonBuffer(ULONG length, PPHYSICAL_ADDRESS logicalAddress)
{
    return adapter_->DmaOperations->AllocateCommonBuffer(adapter_, length, logicalAddress, TRUE);
}

VOID OstrelSysDMA::freeCommonBuffer(ULONG length, PHYSICAL_ADDRESS logicalAddress, PVOID virtualAddress)
{
    adapter_->DmaOperations->FreeCommonBuffer(adapter_, length, logicalAddress, virtualAddress, TRUE);
}
