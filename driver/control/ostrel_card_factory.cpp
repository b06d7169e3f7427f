/*
 * Turns a device's hardware resources into a card object that is ready to use. A device without
 * resources gets a virtual card. For any other, the resource list, device properties and PCI
 * identity are gathered into one structure, whose model code selects the card class; the object is
 * then started through its own interface. The caller receives the non-delegating unknown with one
 * reference, or an error and a null pointer, in which case a partly started card has already been
 * torn down.
 */
#include "ostrel_card_factory.h"

#include "ostrel_k1_card.h"
#include "ostrel_madi_card.h"
#include "virtual_card.h"

namespace {

constexpr ULONG kModelMadi = 1;
constexpr ULONG kModelK1 = 2;
// The highest valid index into kModelNames; it has to move together with that table, because
// modelCodeName relies on it as the bound.
constexpr ULONG kModelLastNamed = 6;

const PCSTR kModelNames[] = {"NONE", "OSTREL_MADI", "OSTREL_K1", "OSTREL_K2", "OSTREL_K3", "OSTREL_K4", "OSTREL_K5"};

// The structure must arrive zeroed: the range and message counters are only incremented here, and
// they serve as the next free index.
VOID readResourceList(PRESOURCELIST list, CardResources* resources)
{
    resources->portCount = list->NumberOfEntriesOfType(CmResourceTypePort);
    resources->interruptCount = list->NumberOfEntriesOfType(CmResourceTypeInterrupt);
    resources->memoryCount = list->NumberOfEntriesOfType(CmResourceTypeMemory);
    resources->deviceSpecificCount = list->NumberOfEntriesOfType(CmResourceTypeDeviceSpecific);
    resources->busNumberCount = list->NumberOfEntriesOfType(CmResourceTypeBusNumber);
    // The card's DMA engine is its own; one channel pair.
    resources->dmaCount = 1;

    // Ranges beyond the array's capacity are dropped, while memoryCount still holds the full
    // number the system assigned.
    for (ULONG i = 0; i < resources->memoryCount && resources->memoryRangeCount < kMaxCardMemoryRanges; ++i) {
        PCM_PARTIAL_RESOURCE_DESCRIPTOR d = list->FindTranslatedEntry(CmResourceTypeMemory, i);
        CardMemoryRange& range = resources->memoryRanges[resources->memoryRangeCount++];
        range.physicalAddress = ULONG64(d->u.Memory.Start.QuadPart);
        range.length = d->u.Memory.Length;
    }

    for (ULONG i = 0; i < resources->interruptCount; ++i) {
        PCM_PARTIAL_RESOURCE_DESCRIPTOR d = list->FindTranslatedEntry(CmResourceTypeInterrupt, i);
        CardInterrupt interrupt = {d->u.Interrupt.Vector, d->u.Interrupt.Level, d->u.Interrupt.Affinity, d->Flags};
        // Message-signalled interrupts are collected up to the array's capacity. There is room for
        // a single line interrupt, so a later one replaces an earlier one.
        if (d->Flags & CM_RESOURCE_INTERRUPT_MESSAGE) {
            if (resources->messageInterruptCount < kMaxCardMessageInterrupts)
                resources->messageInterrupts[resources->messageInterruptCount++] = interrupt;
        } else {
            resources->lineInterrupt = interrupt;
            resources->hasLineInterrupt = TRUE;
        }
    }
    // Messages take precedence over a line interrupt, and the first message's level stands for
    // them all. With neither kind present the IRQL keeps its initial zero.
    if (resources->messageInterruptCount)
        resources->interruptIrql = KIRQL(resources->messageInterrupts[0].level);
    else if (resources->hasLineInterrupt)
        resources->interruptIrql = KIRQL(resources->lineInterrupt.level);
}

// A property that cannot be read comes back as 0, which callers cannot tell from a real 0.
ULONG deviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY property)
{
    ULONG value = 0;
    ULONG length = 0;
    if (!NT_SUCCESS(PcGetDeviceProperty(deviceObject, property, sizeof value, &value, &length)))
        value = 0;
    return value;
}

// Asks the top of the device's stack for the PCI bus interface.
NTSTATUS queryBusInterface(PDEVICE_OBJECT deviceObject, BUS_INTERFACE_STANDARD* bus)
{
    // This takes a reference on the top device object, which every exit below has to drop.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(deviceObject);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus = {};
    // An IRP built this way is freed by the I/O manager when it completes, so there is no free
    // here, and it must not be touched after the call.
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &event, &ioStatus);
    if (!irp) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MinorFunction = IRP_MN_QUERY_INTERFACE;
    stack->Parameters.QueryInterface.InterfaceType = &GUID_BUS_INTERFACE_STANDARD;
    stack->Parameters.QueryInterface.Size = sizeof(BUS_INTERFACE_STANDARD);
    stack->Parameters.QueryInterface.Version = 1;
    stack->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(bus);
    stack->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    // Plug and Play requests have to start with this status: a driver that does not know the
    // request leaves it alone, so an unanswered query ends as a failure rather than a success.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;

    NTSTATUS status = IoCallDriver(top, irp);
    // The wait has no timeout because the event and status block live on this stack and must stay
    // valid until the request completes. Without STATUS_PENDING the returned status is already
    // final.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = ioStatus.Status;
    }
    ObDereferenceObject(top);
    return status;
}

// The first 64 bytes of configuration space; without the bus interface the
// identity stays zero (model code 0).
NTSTATUS readPciIdentity(PDEVICE_OBJECT deviceObject, CardResources* resources)
{
    BUS_INTERFACE_STANDARD bus = {};
    if (!NT_SUCCESS(queryBusInterface(deviceObject, &bus)) || !bus.GetBusData)
        return STATUS_SUCCESS;
    PCI_COMMON_HEADER header = {};
    ULONG read = bus.GetBusData(bus.Context, PCI_WHICH_SPACE_CONFIG, &header, 0, PCI_COMMON_HDR_LENGTH);
    // The query handed over a reference on the interface. It is dropped as soon as the read is
    // done, ahead of the length check, so that a short read releases it too.
    if (bus.InterfaceDereference)
        bus.InterfaceDereference(bus.Context);
    // Unlike a missing bus interface, a short read is an error and stops the card from being
    // built.
    if (read < PCI_COMMON_HDR_LENGTH)
        return STATUS_INVALID_DEVICE_REQUEST;
    resources->vendorId = header.VendorID;
    resources->deviceId = header.DeviceID;
    resources->subsystemId = header.type0.SubSystemID;
    resources->subsystemVendorId = header.type0.SubVendorID;
    resources->revisionId = header.RevisionID;
    resources->interruptLine = header.type0.InterruptLine;
    resources->interruptPin = header.type0.InterruptPin;
    resources->minimumGrant = header.type0.MinimumGrant;
    resources->maximumLatency = header.type0.MaximumLatency;
    return STATUS_SUCCESS;
}

}  // namespace

// Codes 0 to 6 index the table; 7 and above give "UNKNOWN".
PCSTR modelCodeName(ULONG modelCode) { return modelCode <= kModelLastNamed ? kModelNames[modelCode] : "UNKNOWN"; }

_Use_decl_annotations_
OstrelCardFactory::OstrelCardFactory(PDRIVER_OBJECT driverObject, PCUNICODE_STRING registryPath, ULONG flashGuard)
    : driverObject_(driverObject), flashGuard_(flashGuard)
{
    PAGED_CODE();
    if (registryPath && registryPath->Buffer && registryPath->Length) {
        // The factory keeps its own copy, one character longer than the source, in zeroed memory:
        // a path of 100 bytes gets 102, and the last two stay zero as the terminator. A failed
        // allocation just leaves the factory without a path, as a constructor has no status to
        // return.
        registryPath_.Buffer =
            static_cast<PWSTR>(ExAllocatePoolZero(poolType(), registryPath->Length + sizeof(WCHAR), poolTag()));
        if (registryPath_.Buffer) {
            registryPath_.MaximumLength = USHORT(registryPath->Length + sizeof(WCHAR));
            RtlCopyUnicodeString(&registryPath_, registryPath);
        }
    }
}

OstrelCardFactory::~OstrelCardFactory()
{
    if (registryPath_.Buffer)
        ExFreePoolWithTag(registryPath_.Buffer, poolTag());
}

_Use_decl_annotations_
NTSTATUS OstrelCardFactory::createCard(PDEVICE_OBJECT physicalDeviceObject, PDEVICE_OBJECT deviceObject,
                                       PRESOURCELIST resourceList, PUNKNOWN* card)
{
    PAGED_CODE();
    if (!card)
        return STATUS_INVALID_PARAMETER;
    *card = nullptr;
    // A missing list and an empty one are treated alike: both lead to the virtual card.
    if (resourceList && resourceList->NumberOfEntries() > 0)
        return buildPhysicalCard(physicalDeviceObject, deviceObject, resourceList, card);
    return CreateVirtualCard(card);
}

_Use_decl_annotations_
NTSTATUS OstrelCardFactory::CreateVirtualCard(PUNKNOWN* card)
{
    PAGED_CODE();
    VirtualCard* placeholder = new (NonPagedPoolNx, kPoolTagVirtualCard) VirtualCard(nullptr);
    if (!placeholder)
        return STATUS_INSUFFICIENT_RESOURCES;
    DbgPrint("[%s]", "CreateVirtualCard");
    // A new object starts with a count of zero; this reference is the one the caller takes over
    // and has to release.
    placeholder->NonDelegatingAddRef();
    *card = placeholder->NonDelegatingUnknown();
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelCardFactory::buildPhysicalCard(PDEVICE_OBJECT physicalDeviceObject, PDEVICE_OBJECT deviceObject,
                                              PRESOURCELIST resourceList, PUNKNOWN* card)
{
    PAGED_CODE();
    static const char routine[] = "OstrelCardFactory::buildPhysicalCard";
    *card = nullptr;
    // Zeroed because readResourceList counts upwards from whatever is here, and because
    // readPciIdentity may leave the identity fields untouched.
    CardResources resources = {};
    readResourceList(resourceList, &resources);

    resources.uiNumber = deviceProperty(deviceObject, DevicePropertyUINumber);
    DbgPrint("DevicePropertyUINumber: %ld\n", (long)resources.uiNumber);
    resources.busNumber = deviceProperty(deviceObject, DevicePropertyBusNumber);
    DbgPrint("DevicePropertyBusNumber: %ld\n", (long)resources.busNumber);

    NTSTATUS status = readPciIdentity(deviceObject, &resources);
    if (!NT_SUCCESS(status))
        return status;

    const ULONG model = cardModelCode(resources);
    OstrelCard* built = nullptr;
    // Code 0, which also results when the PCI identity could not be read, is built as the MADI
    // card.
    if (model == 0 || model == kModelMadi) {
        built = new (poolType(), kPoolTagDriver) OstrelMadiCard(nullptr, this);
    } else if (model == kModelK1) {
        built = new (poolType(), poolTag()) OstrelK1Card(nullptr, this);
    } else {
        // Codes 3 to 6 are known by name but have no class here, so they are logged; higher codes
        // are refused silently. No object exists yet, so there is nothing to release.
        if (model <= kModelLastNamed)
            DbgPrint("%s() : Model 0x%x / %s is not yet supported", routine, model, modelCodeName(model));
        return STATUS_NOT_SUPPORTED;
    }
    if (!built)
        return STATUS_INSUFFICIENT_RESOURCES;
    // This reference keeps the card alive through its start. The count goes from 1 to 2 with the
    // interface query and back to 1 when the interface is released; that last one is passed to the
    // caller, or dropped on failure, which destroys the card.
    built->NonDelegatingAddRef();

    IOstrelCard* itf = nullptr;
    status = built->NonDelegatingQueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&itf));
    if (NT_SUCCESS(status)) {
        status = itf->DelayedInit(&resources, deviceObject, physicalDeviceObject);
        itf->Release();
    }
    if (!NT_SUCCESS(status)) {
        // STATUS_NOT_SUPPORTED is passed on without a log line; the teardown is the same for every
        // failure.
        if (status != STATUS_NOT_SUPPORTED)
            DbgPrint("%p::%s() : Error 0x%x when building Card %s", this, routine, status, modelCodeName(model));
        // A card that did not start is not handed out: its teardown runs now.
        built->NonDelegatingRelease();
        return status;
    }
    *card = built->NonDelegatingUnknown();
    return STATUS_SUCCESS;
}
