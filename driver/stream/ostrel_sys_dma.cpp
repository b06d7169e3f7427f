/*
 * Obtains the device's DMA adapter and passes common buffer requests to its operation table.
 * delayedInit has to succeed before either buffer call, since both use adapter_ directly. Common
 * buffers must be freed before the destructor returns the adapter.
 */
#include "ostrel_sys_dma.h"

#include "common/error_log.h"

_Use_decl_annotations_
OstrelSysDMA::~OstrelSysDMA()
{
    PAGED_CODE();
    if (adapter_)
        adapter_->DmaOperations->PutDmaAdapter(adapter_);
}

_Use_decl_annotations_
NTSTATUS OstrelSysDMA::delayedInit(PDEVICE_OBJECT physicalDeviceObject, PDEVICE_DESCRIPTION description)
{
    PAGED_CODE();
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

_Use_decl_annotations_
PVOID OstrelSysDMA::allocateCommonBuffer(ULONG length, PPHYSICAL_ADDRESS logicalAddress)
{
    PAGED_CODE();
    // TRUE asks for cached memory; freeCommonBuffer passes the same flag, and needs the same
    // length and both addresses of this allocation.
    return adapter_->DmaOperations->AllocateCommonBuffer(adapter_, length, logicalAddress, TRUE);
}

_Use_decl_annotations_
VOID OstrelSysDMA::freeCommonBuffer(ULONG length, PHYSICAL_ADDRESS logicalAddress, PVOID virtualAddress)
{
    PAGED_CODE();
    adapter_->DmaOperations->FreeCommonBuffer(adapter_, length, logicalAddress, virtualAddress, TRUE);
}
