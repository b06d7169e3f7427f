// The I/O manager: IRPs and their completion, device objects and stacks,
// driver objects, device properties, shutdown notification, the error log
// and the version answers.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "busdevice.h"
#include "internal.h"
#include "object_internal.h"
#include "nthost/io.h"

namespace {

// Carries requests through device stacks and keeps the records around them. An IRP starts one past
// its top stack location; IofCallDriver steps down a location per driver, and IofCompleteRequest
// walks back up, running completion routines on the way. Device objects are linked in two ways: in
// their driver's list, and up and down their stack through AttachedDevice and LowerDevice. The
// shutdown list, error log and reported version sit in this one State, read and changed under its
// lock.
struct State {
    std::mutex lock;
    std::vector<PDEVICE_OBJECT> shutdown;
    std::vector<std::vector<uint8_t>> errorLog;
    uint32_t version = NTDDI_WIN10;
};

State& state()
{
    // Allocated once and never deleted, so it stays usable for threads that still run while the
    // process exits.
    static State* s = new State;
    return *s;
}

// Default dispatch of host-made driver objects: pass the IRP down the
// stack when there is a device below, else refuse it, as the I/O manager
// does for a function the driver did not fill in.
NTSTATUS passDown(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    if (DeviceObject->LowerDevice) {
        // Skipping moves up one location and the call moves down one, so the lower device sees
        // this same location with its parameters. With the current location at 2, the skip gives 3
        // and IofCallDriver returns to 2.
        IoSkipCurrentIrpStackLocation(Irp);
        return IoCallDriver(DeviceObject->LowerDevice, Irp);
    }
    Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Follows LowerDevice to the end of the stack; a null argument gives null back.
PDEVICE_OBJECT bottomOf(PDEVICE_OBJECT d)
{
    while (d && d->LowerDevice)
        d = d->LowerDevice;
    return d;
}

}  // namespace

// ---- IRPs ---------------------------------------------------------------------------

namespace {

// IRP already contains one stack location, so only stackSize - 1 are added: a size of 3 adds 2.
size_t irpBytes(CHAR stackSize) { return sizeof(IRP) + size_t(stackSize - 1) * sizeof(IO_STACK_LOCATION); }

// A fresh IRP of `stackSize` locations in zeroed memory.
void initIrp(PIRP irp, CHAR stackSize, NTSTATUS status)
{
    irp->Type = 6;
    irp->Size = USHORT(irpBytes(stackSize));
    irp->StackCount = stackSize;
    // Locations are numbered from 1 to StackCount and used from the top down. The start is one
    // past the top, so no driver owns a location yet: with 3 locations this is 4 and the pointer
    // is &Stack[3], and the first IofCallDriver moves to 3 and &Stack[2].
    irp->CurrentLocation = CHAR(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = &irp->Stack[size_t(stackSize)];
    irp->RequestorMode = KernelMode;
    irp->IoStatus.Status = status;
}

}  // namespace

// Returns null when memory runs out. The zeroed block matters, since initIrp leaves the remaining
// fields alone, among them UserEvent, UserIosb and the completion routines.
PIRP IoAllocateIrp(CHAR StackSize, BOOLEAN)
{
    NT_ASSERT(StackSize >= 1);
    PIRP irp = static_cast<PIRP>(std::calloc(1, irpBytes(StackSize)));
    if (irp)
        initIrp(irp, StackSize, STATUS_SUCCESS);
    return irp;
}

VOID IoFreeIrp(PIRP Irp) { std::free(Irp); }

// Returns the IRP to its freshly allocated state, keeping only the stack count, which is saved
// first because the memset wipes it. Completion routines, buffers and the cancel flag are gone
// afterwards and must be set again.
VOID IoReuseIrp(PIRP Irp, NTSTATUS Status)
{
    CHAR stackSize = Irp->StackCount;
    std::memset(Irp, 0, irpBytes(stackSize));
    initIrp(Irp, stackSize, Status);
}

// Gives up the current location so that the next IofCallDriver hands the same one to the lower
// driver. The number and the pointer have to move together here, as in the call and completion
// paths.
VOID IoSkipCurrentIrpStackLocation(PIRP Irp)
{
    Irp->CurrentLocation++;
    Irp->Tail.Overlay.CurrentStackLocation++;
}

VOID IoCopyCurrentIrpStackLocationToNext(PIRP Irp)
{
    PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(Irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    // Stops short of CompletionRoutine, so this driver's own caller's routine is not copied and
    // then run a second time for the level below.
    std::memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    // Control was copied too; clearing it drops the pending mark and the invoke flags, which
    // belong to the upper location.
    next->Control = 0;
}

// Stores the routine in the next lower location, not the caller's own. IofCompleteRequest finds it
// there when the lower driver completes, so this has to follow
// IoCopyCurrentIrpStackLocationToNext, which clears Control, and come before IofCallDriver.
VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                            BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
    next->CompletionRoutine = CompletionRoutine;
    next->Context = Context;
    next->Control = 0;
    if (InvokeOnSuccess)
        next->Control |= SL_INVOKE_ON_SUCCESS;
    if (InvokeOnError)
        next->Control |= SL_INVOKE_ON_ERROR;
    if (InvokeOnCancel)
        next->Control |= SL_INVOKE_ON_CANCEL;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    NT_ASSERT(KeGetCurrentIrql() <= DISPATCH_LEVEL);
    // Step down first, then check: a result of 0 means that the IRP was allocated with fewer
    // locations than the stack has drivers. The check comes before the location is written.
    Irp->CurrentLocation--;
    NT_ASSERT(Irp->CurrentLocation > 0);  // NO_MORE_IRP_STACK_LOCATIONS
    Irp->Tail.Overlay.CurrentStackLocation--;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    stack->DeviceObject = DeviceObject;
    // The major function is read from the location the caller prepared, while the table belongs to
    // the driver of the target device.
    PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[stack->MajorFunction];
    NT_ASSERT(dispatch != nullptr);
    // The IRP may be completed and freed inside the dispatch, so it is not touched after this
    // call.
    return dispatch(DeviceObject, Irp);
}

// Walks up from the current location. With two locations and completion at 1, the routine stored
// in 1 runs first and gets the device of location 2; then the routine in 2, set by the sender,
// runs with a null device because nothing lies above. After the last step, status block, event and
// release are handled.
VOID IofCompleteRequest(PIRP Irp, CHAR)
{
    NT_ASSERT(Irp->IoStatus.Status != STATUS_PENDING);
    // A finished walk leaves CurrentLocation at StackCount + 1, which this check catches if the
    // IRP is completed again.
    NT_ASSERT(Irp->CurrentLocation <= Irp->StackCount);  // completed twice
    for (;;) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
        // Routine, context and flags are taken before stepping up, because the routine is called
        // with its owner's location as the current one.
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        UCHAR control = stack->Control;
        Irp->PendingReturned = (control & SL_PENDING_RETURNED) != 0;
        // Cleared so that the routine cannot run again from this location if the IRP is reused or
        // sent down once more.
        stack->CompletionRoutine = nullptr;
        Irp->CurrentLocation++;
        Irp->Tail.Overlay.CurrentStackLocation++;
        bool atTop = Irp->CurrentLocation > Irp->StackCount;
        // Read anew at each level, since a completion routine may have changed the status, and
        // that decides which routines run above it.
        NTSTATUS status = Irp->IoStatus.Status;
        bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                  (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                  (Irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            PDEVICE_OBJECT device = atTop ? nullptr : IoGetCurrentIrpStackLocation(Irp)->DeviceObject;
            // After this result the IRP may already be freed, so return without reading it. Its
            // owner can call IoCompleteRequest later, and the walk then resumes at the location
            // reached here.
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;  // the routine owns the IRP now
        } else if (Irp->PendingReturned && !atTop) {
            // With no routine to do it, the pending mark is carried up to the next location. A
            // routine that did run is responsible for marking its own location. At the top there
            // is no location left to mark.
            IoMarkIrpPending(Irp);
        }
        if (atTop)
            break;
    }
    if (Irp->UserIosb)
        *Irp->UserIosb = Irp->IoStatus;
    // Fetched before the IRP is freed. The event is set last, when the status block is already
    // written, because a waiter may then return and discard both.
    PKEVENT event = Irp->UserEvent;
    if (Irp->FreeOnCompletion)
        IoFreeIrp(Irp);
    if (event)
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

// Makes an IRP with enough locations for the whole stack below and prepares the first one.
// FreeOnCompletion makes IofCompleteRequest release it, so the sender must take the result from
// the status block and not from the IRP.
static PIRP buildIrp(ULONG major, PDEVICE_OBJECT device, PKEVENT event, PIO_STATUS_BLOCK iosb)
{
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (!irp)
        return nullptr;
    irp->UserEvent = event;
    irp->UserIosb = iosb;
    irp->FreeOnCompletion = TRUE;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = UCHAR(major);
    return irp;
}

PIRP IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                  PLARGE_INTEGER StartingOffset, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock)
{
    PIRP irp = buildIrp(MajorFunction, DeviceObject, Event, IoStatusBlock);
    if (!irp)
        return nullptr;
    irp->UserBuffer = Buffer;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    // Length and offset go through Parameters.Read for writes too, relying on the read and write
    // members having the same layout. Other major functions get only UserBuffer. Without a
    // StartingOffset the offset stays 0 from the zeroed allocation.
    if (MajorFunction == IRP_MJ_READ || MajorFunction == IRP_MJ_WRITE) {
        irp->AssociatedIrp.SystemBuffer = Buffer;
        next->Parameters.Read.Length = Length;
        if (StartingOffset)
            next->Parameters.Read.ByteOffset = *StartingOffset;
    }
    return irp;
}

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock)
{
    PIRP irp = buildIrp(InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL, DeviceObject,
                        Event, IoStatusBlock);
    if (!irp)
        return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    // Buffered I/O: one system buffer in front of both; the caller copies the
    // output back from it after completion.
    irp->AssociatedIrp.SystemBuffer = InputBuffer ? InputBuffer : OutputBuffer;
    irp->UserBuffer = OutputBuffer;
    // For this method the driver expects the caller's raw input pointer in the stack location; the
    // output pointer is already in UserBuffer.
    if (METHOD_FROM_CTL_CODE(IoControlCode) == METHOD_NEITHER)
        next->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
    return irp;
}

// ---- device objects -----------------------------------------------------------------

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN, PDEVICE_OBJECT* DeviceObject)
{
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    size_t size = sizeof(DEVICE_OBJECT) + DeviceExtensionSize;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up to 16:
    // 100 becomes 112, while 112 stays as it is.
    auto* d = static_cast<PDEVICE_OBJECT>(std::aligned_alloc(16, (size + 15) & ~size_t(15)));
    if (!d)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(d, 0, size);
    d->Type = 3;
    d->Size = USHORT(sizeof(DEVICE_OBJECT));
    d->DriverObject = DriverObject;
    d->DeviceType = DeviceType;
    d->Characteristics = DeviceCharacteristics;
    // A device alone needs one location; IoAttachDeviceToDeviceStack raises this when it is placed
    // on others.
    d->StackSize = 1;
    d->Flags = DO_DEVICE_INITIALIZING;
    // The extension lies directly behind the device object in the same block, so it is freed with
    // it and must not be freed on its own.
    d->DeviceExtension = DeviceExtensionSize ? reinterpret_cast<PUCHAR>(d) + sizeof(DEVICE_OBJECT) : nullptr;
    // Puts the device at the head of its driver's list, so the newest comes first.
    d->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = d;
    *DeviceObject = d;
    return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    NT_ASSERT(DeviceObject->AttachedDevice == nullptr);  // detach what is above first
    // Takes the device off the shutdown list before its memory goes, or shutdownDevices would hand
    // out a dangling pointer.
    IoUnregisterShutdownNotification(DeviceObject);
    // Walks the links rather than the devices, so removing the head and removing one in the middle
    // are the same step.
    PDEVICE_OBJECT* link = &DeviceObject->DriverObject->DeviceObject;
    while (*link && *link != DeviceObject)
        link = &(*link)->NextDevice;
    if (*link)
        *link = DeviceObject->NextDevice;
    std::free(DeviceObject);
}

// Attaches above the current top, whichever device of the stack is named. If A (StackSize 1)
// already carries B (2), attaching C to A puts it on B with a StackSize of 3. The returned device
// is the one directly below, which the caller needs for passing IRPs down and for IoDetachDevice.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice)
{
    PDEVICE_OBJECT top = TargetDevice;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    top->AttachedDevice = SourceDevice;
    SourceDevice->LowerDevice = top;
    SourceDevice->StackSize = CHAR(top->StackSize + 1);
    return top;
}

// Takes the lower device, the one that the attach returned, and cuts the link to what is above it
// in both directions. With nothing attached it does nothing.
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice)
{
    if (PDEVICE_OBJECT above = TargetDevice->AttachedDevice) {
        above->LowerDevice = nullptr;
        TargetDevice->AttachedDevice = nullptr;
    }
}

// The reference taken on the top device belongs to the caller, who gives it back with
// ObDereferenceObject.
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject)
{
    PDEVICE_OBJECT top = DeviceObject;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    ObReferenceObject(top);
    return top;
}

VOID ObReferenceObject(PVOID Object) { InterlockedIncrement(&static_cast<PDEVICE_OBJECT>(Object)->ReferenceCount); }
VOID ObDereferenceObject(PVOID Object)
{
    if (ntk::dereferenceTableObject(Object))
        return;  // an object behind a program's handle
    // Reaching zero frees nothing here; a device object goes away through IoDeleteDevice.
    LONG n = InterlockedDecrement(&static_cast<PDEVICE_OBJECT>(Object)->ReferenceCount);
    NT_ASSERT(n >= 0);
}

// Answers from the configuration of the bus device at the bottom of the stack, so a driver may
// pass any device above it. A bottom device without Physical has no such configuration and is
// refused.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                             ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength)
{
    PDEVICE_OBJECT pdo = bottomOf(DeviceObject);
    if (!pdo || !pdo->Physical)
        return STATUS_INVALID_DEVICE_REQUEST;
    const auto& c = reinterpret_cast<nthost::BusDevice::Impl*>(pdo->Physical)->config;
    ULONG value;
    switch (DeviceProperty) {
    case DevicePropertyBusNumber: value = c.busNumber; break;
    case DevicePropertyUINumber: value = c.uiNumber; break;
    // Device number in the high half and function number in the low half: device 3, function 1
    // gives 0x00030001.
    case DevicePropertyAddress: value = c.deviceNumber << 16 | c.functionNumber; break;
    case DevicePropertyLegacyBusType: value = PCIBus; break;
    default: return STATUS_INVALID_PARAMETER_2;
    }
    // Set before the buffer is checked, so a caller can ask with an empty buffer and learn the
    // size from the failed call.
    if (ResultLength)
        *ResultLength = sizeof(ULONG);
    if (BufferLength < sizeof(ULONG) || !PropertyBuffer)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(PropertyBuffer, &value, sizeof value);
    return STATUS_SUCCESS;
}

// Registering the same device again succeeds without adding a second entry.
NTSTATUS IoRegisterShutdownNotification(PDEVICE_OBJECT DeviceObject)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    for (PDEVICE_OBJECT d : s.shutdown)
        if (d == DeviceObject)
            return STATUS_SUCCESS;
    s.shutdown.push_back(DeviceObject);
    return STATUS_SUCCESS;
}

// A device that was not registered is no error, which IoDeleteDevice relies on when it calls this
// for every device.
VOID IoUnregisterShutdownNotification(PDEVICE_OBJECT DeviceObject)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::erase(s.shutdown, DeviceObject);
}

// ---- error log ------------------------------------------------------------------------
// An entry carries its size in a hidden word in front of it.

PVOID IoAllocateErrorLogEntry(PVOID IoObject, UCHAR EntrySize)
{
    if (!IoObject || EntrySize < sizeof(IO_ERROR_LOG_PACKET) || EntrySize > ERROR_LOG_MAXIMUM_SIZE)
        return nullptr;
    // The hidden word takes 16 bytes rather than 8, so the entry behind it keeps the alignment of
    // the allocation. An entry of 48 bytes makes a block of 64, and the caller gets the address 16
    // bytes in.
    auto* block = static_cast<uint64_t*>(std::calloc(1, 16 + EntrySize));
    if (!block)
        return nullptr;
    block[0] = EntrySize;
    return block + 2;
}

// Steps back over the hidden word to the address that calloc returned; a direct free of the entry
// pointer would be wrong.
VOID IoFreeErrorLogEntry(PVOID ElEntry) { std::free(static_cast<uint64_t*>(ElEntry) - 2); }

// Stores a copy of the entry without its hidden word and frees the block, so the caller must
// neither use nor free the entry afterwards.
VOID IoWriteErrorLogEntry(PVOID ElEntry)
{
    auto* block = static_cast<uint64_t*>(ElEntry) - 2;
    const uint8_t* bytes = static_cast<const uint8_t*>(ElEntry);
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        s.errorLog.emplace_back(bytes, bytes + block[0]);
    }
    std::free(block);
}

// ---- versions -----------------------------------------------------------------------------

BOOLEAN RtlIsNtDdiVersionAvailable(ULONG Version)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return Version <= s.version;
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR MajorVersion, UCHAR MinorVersion)
{
    uint32_t v;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        v = s.version;
    }
    // The WDM version each system carries: 1.20 XP, 1.30 Server 2003, 6.00
    // Vista, 6.01 Windows 7, 6.02 Windows 8, 6.03 Windows 8.1, 0x10.00
    // Windows 10.
    uint32_t wdm = v >= NTDDI_WIN10 ? 0x1000 : v >= NTDDI_WINBLUE ? 0x0603 : v >= NTDDI_WIN8 ? 0x0602
                 : v >= NTDDI_WIN7 ? 0x0601 : v >= NTDDI_VISTA ? 0x0600 : v >= NTDDI_WS03 ? 0x0130 : 0x0120;
    // Packs the question like the table above, with the minor number in its hexadecimal form. On
    // Windows 8 (0x0602), asking for 6 and 1 gives 0x0601 and succeeds, while 6 and 3 gives 0x0603
    // and fails.
    return (uint32_t(MajorVersion) << 8 | MinorVersion) <= wdm;
}

// ---- host side ------------------------------------------------------------------------------

namespace nthost::io {

// Driver object and extension share one allocation, the extension directly behind the object. The
// service name has its own buffer, because RtlInitUnicodeString only points to the text and
// serviceName may not outlive the driver. Each major function starts as passDown, so a driver
// replaces just those it handles.
PDRIVER_OBJECT createDriver(const std::u16string& serviceName)
{
    auto* d = static_cast<PDRIVER_OBJECT>(std::calloc(1, sizeof(DRIVER_OBJECT) + sizeof(DRIVER_EXTENSION)));
    d->Type = 4;
    d->Size = sizeof(DRIVER_OBJECT);
    d->DriverExtension = reinterpret_cast<PDRIVER_EXTENSION>(d + 1);
    d->DriverExtension->DriverObject = d;
    size_t bytes = (serviceName.size() + 1) * sizeof(char16_t);
    auto* name = static_cast<PWSTR>(std::malloc(bytes));
    std::memcpy(name, serviceName.c_str(), bytes);
    RtlInitUnicodeString(&d->DriverExtension->ServiceKeyName, name);
    for (auto& f : d->MajorFunction)
        f = passDown;
    return d;
}

void deleteDriver(PDRIVER_OBJECT driver)
{
    NT_ASSERT(driver->DeviceObject == nullptr);  // devices deleted first
    std::free(driver->DriverExtension->ServiceKeyName.Buffer);
    std::free(driver);
}

namespace {
// Stops the completion walk, so the IRP is neither freed nor touched by IofCompleteRequest once
// the event is set. sendSync may wake at that moment and free it.
NTSTATUS syncDone(PDEVICE_OBJECT, PIRP, PVOID Context)
{
    KeSetEvent(static_cast<PKEVENT>(Context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
}  // namespace

// Sends one request and waits for its end, so the caller must be allowed to block. The top
// location supplies functions, flags, parameters and file object, and the result is the final
// status block.
IO_STATUS_BLOCK sendSync(PDEVICE_OBJECT device, const IO_STACK_LOCATION& top, PVOID systemBuffer, PVOID userBuffer)
{
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    NT_ASSERT(irp != nullptr);
    // A PnP request starts as not supported, so that answer comes back if no driver in the stack
    // sets a status.
    irp->IoStatus.Status = top.MajorFunction == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    irp->AssociatedIrp.SystemBuffer = systemBuffer;
    irp->UserBuffer = userBuffer;
    irp->RequestorMode = top.MajorFunction == IRP_MJ_DEVICE_CONTROL ? UserMode : KernelMode;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = top.MajorFunction;
    next->MinorFunction = top.MinorFunction;
    next->Flags = top.Flags;
    next->Parameters = top.Parameters;
    next->FileObject = top.FileObject;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // All three flags are set, so the event is signalled on success, error and cancel alike;
    // otherwise the wait below could last forever.
    IoSetCompletionRoutine(irp, syncDone, &done, TRUE, TRUE, TRUE);
    IoCallDriver(device, irp);
    // The completion routine runs whether the driver pended the IRP or not.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    // The IRP is still valid here because syncDone kept it from being released, so it is read
    // first and freed by hand.
    IO_STATUS_BLOCK result = irp->IoStatus;
    IoFreeIrp(irp);
    return result;
}

// Returns a copy, so the caller can send requests to the devices without holding the lock, even if
// they unregister meanwhile.
std::vector<PDEVICE_OBJECT> shutdownDevices()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.shutdown;
}

std::vector<std::vector<uint8_t>> errorLog()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.errorLog;
}

std::vector<NTSTATUS> errorLogCodes()
{
    std::vector<NTSTATUS> codes;
    for (const auto& e : errorLog())
        codes.push_back(reinterpret_cast<const IO_ERROR_LOG_PACKET*>(e.data())->ErrorCode);
    return codes;
}

void clearErrorLog()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.errorLog.clear();
}

// Changes what both version queries answer from now on; the value is compared as an NTDDI number.
void setSystemVersion(uint32_t ntddiVersion)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.version = ntddiVersion;
}

}  // namespace nthost::io
