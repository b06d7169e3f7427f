// The adapter's entry points: driver entry, device add and start, the IRP
// hooks placed in front of PortCls, and unload.
#include <portcls.h>

#include "common/card_binding.h"
#include "control/control_request.h"
#include "control/flash_guard.h"
#include "control/ostrel_card.h"
#include "control/ostrel_card_factory.h"
#include "common/pool_tags.h"
#include "endpoint_pairs.h"
#include "topology_miniport.h"

namespace {

OstrelCardFactory* cardFactory = nullptr;

// Every entry runs at PASSIVE_LEVEL: PnP and power threads, the sender's
// thread for a control request.
DRIVER_ADD_DEVICE AddDevice;
_Dispatch_type_(IRP_MJ_PNP) DRIVER_DISPATCH PnpHook;
_Dispatch_type_(IRP_MJ_SHUTDOWN) DRIVER_DISPATCH ShutdownHook;
_Dispatch_type_(IRP_MJ_DEVICE_CONTROL) DRIVER_DISPATCH DeviceControlHook;
DRIVER_UNLOAD DriverUnload;

_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS StartDevice(_In_ PDEVICE_OBJECT DeviceObject, _In_ PIRP Irp, _In_ PRESOURCELIST ResourceList);

_Use_decl_annotations_
NTSTATUS StartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp, PRESOURCELIST ResourceList)
{
    PAGED_CODE();
    PDEVICE_OBJECT physicalDeviceObject = nullptr;
    NTSTATUS status = PcGetPhysicalDeviceObject(DeviceObject, &physicalDeviceObject);
    if (!NT_SUCCESS(status))
        return status;
    if (!cardFactory)
        return STATUS_INSUFFICIENT_RESOURCES;  // the driver loaded without its factory

    PUNKNOWN newCard = nullptr;
    status = cardFactory->createCard(physicalDeviceObject, DeviceObject, ResourceList, &newCard);
    if (!NT_SUCCESS(status))
        return status;

    IOstrelCard* card = nullptr;
    status = newCard->QueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&card));
    OstrelCard* attached = getCard(DeviceObject);
    DbgPrint("%s() : newCardItf: 0x%p , builtInstance: 0x%p, ostrelItf: %p\n", "StartDevice", newCard, attached, card);
    if (attached)
        attached->Release();  // only its address was wanted
    if (!NT_SUCCESS(status)) {
        // Only an attached card is released at removal; an object that is no
        // card (the placeholder of a device without resources) would be left
        // behind, so its creation reference goes now.
        if (!attached)
            newCard->Release();
        return status;
    }
    AllocationParameters allocation = {cardFactory->poolType(), cardFactory->poolTag()};
    status = registerEndpointPairs(DeviceObject, ResourceList, Irp, allocation, card);
    card->Release();
    return status;
}

_Use_decl_annotations_
NTSTATUS AddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject)
{
    PAGED_CODE();
    // 64 pairs of two subdevices.
    return PcAddAdapterDevice(DriverObject, PhysicalDeviceObject, StartDevice, 128, 0);
}

_Use_decl_annotations_
NTSTATUS DeviceControlHook(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PAGED_CODE();
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_OSTREL_COMMAND)
        return handleControlRequest(DeviceObject, stack->FileObject, Irp,
                                    stack->Parameters.DeviceIoControl.InputBufferLength,
                                    stack->Parameters.DeviceIoControl.OutputBufferLength);
    return PcDispatchIrp(DeviceObject, Irp);
}

_Use_decl_annotations_
NTSTATUS ShutdownHook(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PAGED_CODE();
    if (OstrelCard* card = getCard(DeviceObject)) {
        IoUnregisterShutdownNotification(DeviceObject);
        card->storeCurrentAudioConfig();
        card->Release();
    }
    Irp->IoStatus.Status = STATUS_SUCCESS;
    Irp->IoStatus.Information = 0;
    return PcDispatchIrp(DeviceObject, Irp);
}

_Use_decl_annotations_
NTSTATUS PnpHook(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PAGED_CODE();
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    switch (stack->MinorFunction) {
    case IRP_MN_QUERY_REMOVE_DEVICE:
        if (OstrelCard* card = getCard(DeviceObject)) {
            card->storeCurrentAudioConfig();
            card->Release();
        }
        Irp->IoStatus.Status = STATUS_SUCCESS;
        Irp->IoStatus.Information = 0;
        break;
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        if (OstrelCard* card = getCard(DeviceObject)) {
            // Control requests in flight end first; later ones are refused.
            if (NT_SUCCESS(IoAcquireRemoveLock(card->removeLock(), Irp)))
                IoReleaseRemoveLockAndWait(card->removeLock(), Irp);
            detachCard(DeviceObject);
            // The reference held since the card was created, then getCard's;
            // the teardown runs when the miniports drop theirs as PortCls
            // removes them (or when the last request's reference goes).
            card->Release();
            card->Release();
        }
        Irp->IoStatus.Status = STATUS_SUCCESS;
        Irp->IoStatus.Information = 0;
        break;
    default:
        break;
    }
    return PcDispatchIrp(DeviceObject, Irp);
}

_Use_decl_annotations_
VOID DriverUnload(PDRIVER_OBJECT)
{
    PAGED_CODE();
    delete cardFactory;
    cardFactory = nullptr;
}

}  // namespace

extern "C" DRIVER_INITIALIZE DriverEntry;

_Use_decl_annotations_
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    PAGED_CODE();
    if (!RtlIsNtDdiVersionAvailable(NTDDI_WIN10))
        return STATUS_UNSUCCESSFUL;
    // Without the factory the driver still loads; its devices then fail to
    // start (no card can be built).
    if (!cardFactory)
        cardFactory = new (POOL_FLAG_NON_PAGED, kPoolTagDriver)
            OstrelCardFactory(DriverObject, RegistryPath, queryFlashGuard(RegistryPath));
    KeInitializeGuardedMutex(&topologyMutex);
    NTSTATUS status = PcInitializeAdapterDriver(DriverObject, RegistryPath, AddDevice);
    if (!NT_SUCCESS(status)) {
        // A driver that does not load is never unloaded: its factory goes now.
        delete cardFactory;
        cardFactory = nullptr;
        return status;
    }
    DriverObject->MajorFunction[IRP_MJ_SHUTDOWN] = ShutdownHook;
    DriverObject->MajorFunction[IRP_MJ_PNP] = PnpHook;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DeviceControlHook;
    DriverObject->DriverUnload = DriverUnload;
    return status;
}
