// PortCls's adapter side: the driver and device set-up, the device's IRP
// handling, subdevice and physical-connection registration, and stream
// resources.
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "ks_dispatch.h"
#include "ks_filter.h"
#include "nthost/portcls.h"
#include "ports_internal.h"

namespace {

// Plays PortCls for an adapter driver: PcInitializeAdapterDriver points the driver's dispatch
// table at PcDispatchIrp, and PcAddAdapterDevice creates the device, its PcDevice record and its
// place in the stack. The start IRP then runs the driver's StartDevice callback, which can
// register subdevices and the connections between them; create IRPs find those subdevices by name,
// and the remove IRP releases them and deletes the record. The record's lock guards its subdevices
// and connections. Stream resources live in a separate list with a lock of its own.
struct Registered {
    std::u16string name;
    PUNKNOWN port;  // referenced
};

// PortCls's record of one adapter device; its address sits in the first
// slot of the device extension.
struct PcDevice {
    static constexpr uint64_t kMagic = 0x50434445564943ull;  // "PCDEVIC"
    uint64_t magic = kMagic;
    PCPFNSTARTDEVICE startDevice = nullptr;
    ULONG maxObjects = 0;
    PDEVICE_OBJECT pdo = nullptr;
    // The device below in the stack; it receives the IRPs that are passed down, and is detached
    // from at removal.
    PDEVICE_OBJECT lower = nullptr;
    std::mutex lock;
    std::vector<Registered> subdevices;
    std::vector<nthost::portcls::Connection> connections;
};

// Gives null for a null device, one without an extension, an empty first slot (as after removal)
// or a record with the wrong magic. Callers treat null as "not an adapter device". The slot is
// read as a pointer before the magic is checked, so the extension must hold at least a pointer.
PcDevice* recordOf(PDEVICE_OBJECT d)
{
    if (!d || !d->DeviceExtension)
        return nullptr;
    auto* r = *static_cast<PcDevice**>(d->DeviceExtension);
    return r && r->magic == PcDevice::kMagic ? r : nullptr;
}

struct StreamResources {
    std::mutex lock;
    // Each device with the descriptor copy whose address serves as the resource handle; the list
    // owns the copies.
    std::vector<std::pair<PDEVICE_OBJECT, PCSTREAMRESOURCE_DESCRIPTOR*>> live;
    bool fail = false;
};

StreamResources& streamResources()
{
    static auto* s = new StreamResources;
    return *s;
}

NTSTATUS complete(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returned from the parameter, since the IRP may already be freed once IoCompleteRequest has
    // run.
    return status;
}

NTSTATUS passDown(PcDevice* r, PIRP irp)
{
    // The lower driver reuses this stack location, so no completion routine can be set here and
    // the IRP must not be touched after the call.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(r->lower, irp);
}

NTSTATUS signalDone(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    // Stops the completion at this point, so the IRP belongs to forwardAndWait again, which can
    // read its status and complete it later.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the IRP to the lower device and waits for it to come back.
NTSTATUS forwardAndWait(PcDevice* r, PIRP irp)
{
    // Lives on this stack frame, so the function must not return before signalDone has set it;
    // hence the wait does not depend on what IoCallDriver returned.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // Copying gives the lower driver a location of its own, which is what lets a completion
    // routine be attached; the current location stays valid for startDevice to read afterwards.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, signalDone, &done, TRUE, TRUE, TRUE);
    IoCallDriver(r->lower, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);  // signalled either way
    return irp->IoStatus.Status;
}

NTSTATUS startDevice(PDEVICE_OBJECT device, PcDevice* r, PIRP irp)
{
    // The lower devices must have started before the adapter touches its hardware, so the IRP goes
    // down first and StartDevice runs on the way back. If they fail, the callback is not called
    // and their status completes the IRP.
    NTSTATUS status = forwardAndWait(r, irp);
    if (NT_SUCCESS(status)) {
        auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.StartDevice;
        PRESOURCELIST resources = nullptr;
        status = PcNewResourceList(&resources, nullptr, NonPagedPoolNx, p.AllocatedResourcesTranslated,
                                   p.AllocatedResources);
        if (NT_SUCCESS(status)) {
            status = r->startDevice(device, irp, resources);
            // Drops the reference made here; an adapter that keeps the list beyond StartDevice
            // needs its own.
            resources->Release();
        }
    }
    return complete(irp, status);
}

// Releases the subdevices, then the device itself goes.
NTSTATUS removeDevice(PDEVICE_OBJECT device, PcDevice* r, PIRP irp)
{
    std::vector<Registered> subdevices;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        // Moved out under the lock and released after it, since releasing a port can run miniport
        // code that calls back into functions taking this lock.
        subdevices.swap(r->subdevices);
        r->connections.clear();
    }
    // A miniport holds its port and the port its miniport: the port lets
    // go of its miniport first, as PortCls's subdevices release their
    // children at removal, so that both go.
    for (auto it = subdevices.rbegin(); it != subdevices.rend(); ++it) {
        ntk::PortInfo* info = nullptr;
        if (NT_SUCCESS(it->port->QueryInterface(ntk::IID_PortInfo, reinterpret_cast<PVOID*>(&info))))
            info->releaseChildren();
        it->port->Release();
    }
    // Remove must not fail, so success is set before the IRP goes down. The IRP is not touched
    // after that; just the returned status is kept.
    irp->IoStatus.Status = STATUS_SUCCESS;
    NTSTATUS status = passDown(r, irp);
    // Detaching waits until the IRP has gone down, because passDown still needs r->lower, and
    // comes before the record is deleted for the same reason.
    IoDetachDevice(r->lower);
    r->magic = 0;
    // The slot is cleared right after, so recordOf gives null for this device if it is asked about
    // again.
    delete r;
    *static_cast<PcDevice**>(device->DeviceExtension) = nullptr;
    IoDeleteDevice(device);
    return status;
}

NTSTATUS create(PcDevice* r, PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    // Tested before the name lookup, so a pin's create is never taken for the name of a subdevice.
    if (file && ntk::ksIsPinCreate(file))
        return complete(irp, ntk::ksCreatePin(file));
    if (!file || file->FileName.Length == 0)
        return complete(irp, STATUS_SUCCESS);  // the device itself
    // The reference string names a subdevice: "\Wave1" or "Wave1".
    UNICODE_STRING name = file->FileName;
    // Changes the local copy of the string header alone: "\Wave1" goes from Length 12 to 10
    // (bytes, not characters), and file->FileName keeps its backslash.
    if (name.Buffer[0] == u'\\') {
        name.Buffer++;
        name.Length = USHORT(name.Length - sizeof(WCHAR));
    }
    PUNKNOWN port = nullptr;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        for (auto& s : r->subdevices) {
            UNICODE_STRING candidate;
            RtlInitUnicodeString(&candidate, s.name.c_str());
            if (RtlEqualUnicodeString(&name, &candidate, TRUE)) {
                port = s.port;
                // Taken under the lock, so a removal running at the same time cannot free the port
                // before ksCreateFilter has used it. The comparison above ignores case, so "WAVE1"
                // opens "Wave1".
                port->AddRef();
            }
        }
    }
    if (!port)
        return complete(irp, STATUS_OBJECT_NAME_NOT_FOUND);
    // Each handle is a filter of its own.
    NTSTATUS status = ntk::ksCreateFilter(port, file);
    // Gives back the reference from the lookup, whether or not the filter was created.
    port->Release();
    return complete(irp, status);
}

NTSTATUS deviceControl(PIRP irp)
{
    // Starts at zero, so a request that sets no information reports no bytes.
    ULONG_PTR information = 0;
    NTSTATUS status = ntk::ksDeviceControl(irp, &information);
    irp->IoStatus.Information = information;
    return complete(irp, status);
}

// Shared by all adapter devices; set through setLinkNamer and read in subdeviceLink.
ntk::LinkNamerHolder linkNamer;

}  // namespace

namespace ntk {

// Finds what a pin is wired to, from either end: with a connection from "Wave1" pin 2 to "Topo"
// pin 0, asking for Topo's pin 0 gives "Wave1" and 2, and the reverse works too. The first
// registered match wins. On false the outputs are left as they were.
bool physicalConnection(PDEVICE_OBJECT device, PUNKNOWN port, ULONG pin, std::u16string* otherName, ULONG* otherPin)
{
    PcDevice* r = recordOf(device);
    if (!r)
        return false;
    std::lock_guard<std::mutex> guard(r->lock);
    std::u16string self;
    for (auto& s : r->subdevices)
        if (s.port == port)
            self = s.name;
    if (self.empty())
        return false;
    for (auto& c : r->connections) {
        if (c.from == self && c.fromPin == pin) {
            *otherName = c.to;
            *otherPin = c.toPin;
            return true;
        }
        if (c.to == self && c.toPin == pin) {
            *otherName = c.from;
            *otherPin = c.fromPin;
            return true;
        }
    }
    return false;
}

std::u16string subdeviceLink(PDEVICE_OBJECT device, const std::u16string& name)
{
    // Without a namer the subdevice's plain name serves as its link.
    return ::linkNamer.namer ? ::linkNamer.namer(device, name) : name;
}

}  // namespace ntk

NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING, PDRIVER_ADD_DEVICE AddDevice)
{
    if (!DriverObject || !AddDevice)
        return STATUS_INVALID_PARAMETER;
    DriverObject->DriverExtension->AddDevice = AddDevice;
    // Overwrites every slot, so a driver that handles a major function itself must set its own
    // routine after this call and can forward to PcDispatchIrp from there.
    for (auto& f : DriverObject->MajorFunction)
        f = PcDispatchIrp;
    return STATUS_SUCCESS;
}

NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject,
                            PCPFNSTARTDEVICE StartDevice, ULONG MaxObjects, ULONG DeviceExtensionSize)
{
    PAGED_CODE();
    if (!DriverObject || !PhysicalDeviceObject || !StartDevice || MaxObjects == 0)
        return STATUS_INVALID_PARAMETER;
    PDEVICE_OBJECT device = nullptr;
    // The extension has the PortCls part in front even when DeviceExtensionSize is 0, and the
    // record's pointer goes into its first slot.
    NTSTATUS status = IoCreateDevice(DriverObject, ULONG(PORT_CLASS_DEVICE_EXTENSION_SIZE + DeviceExtensionSize),
                                     nullptr, FILE_DEVICE_KS, FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    auto* r = new (std::nothrow) PcDevice;
    if (!r) {
        IoDeleteDevice(device);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    r->startDevice = StartDevice;
    r->maxObjects = MaxObjects;
    r->pdo = PhysicalDeviceObject;
    *static_cast<PcDevice**>(device->DeviceExtension) = r;
    // The record is already in the extension at this point, so an IRP arriving through the stack
    // finds it.
    r->lower = IoAttachDeviceToDeviceStack(device, PhysicalDeviceObject);
    // A device created in AddDevice starts with this flag set, and its creator has to clear it
    // once the set-up is done.
    device->Flags &= ~ULONG(DO_DEVICE_INITIALIZING);
    // Asks for power IRPs at PASSIVE_LEVEL, where pageable code may run.
    device->Flags |= DO_POWER_PAGABLE;
    return STATUS_SUCCESS;
}

NTSTATUS PcDispatchIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PcDevice* r = recordOf(DeviceObject);
    // Still completes the IRP, as its sender may be waiting for it.
    if (!r)
        return complete(Irp, STATUS_INVALID_DEVICE_REQUEST);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    switch (stack->MajorFunction) {
    case IRP_MJ_PNP:
        switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
            return startDevice(DeviceObject, r, Irp);
        case IRP_MN_REMOVE_DEVICE:
            return removeDevice(DeviceObject, r, Irp);
        default:
            // Other PnP requests go down with their status unchanged, so the lower drivers decide
            // them.
            return passDown(r, Irp);
        }
    case IRP_MJ_POWER:
    case IRP_MJ_SYSTEM_CONTROL:
        return passDown(r, Irp);
    case IRP_MJ_CREATE:
        return create(r, Irp);
    case IRP_MJ_CLOSE:
        ntk::ksClose(stack->FileObject);
        return complete(Irp, STATUS_SUCCESS);
    case IRP_MJ_DEVICE_CONTROL:
        return deviceControl(Irp);
    case IRP_MJ_CLEANUP:
    case IRP_MJ_SHUTDOWN:
        return complete(Irp, STATUS_SUCCESS);
    default:
        // Clears any byte count left in the IRP, so the refusal reports no data.
        Irp->IoStatus.Information = 0;
        return complete(Irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NTSTATUS PcGetPhysicalDeviceObject(PDEVICE_OBJECT DeviceObject, PDEVICE_OBJECT* PhysicalDeviceObject)
{
    PcDevice* r = recordOf(DeviceObject);
    // The pointer is handed out without a reference being added.
    if (!r || !PhysicalDeviceObject)
        return STATUS_INVALID_PARAMETER;
    *PhysicalDeviceObject = r->pdo;
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT DeviceObject, PCWSTR Name, PUNKNOWN Unknown)
{
    PcDevice* r = recordOf(DeviceObject);
    if (!r || !Name || !Unknown)
        return STATUS_INVALID_PARAMETER;
    // Queried just to tell whether Unknown is a port made here; the interface itself is not used
    // further.
    ntk::PortInfo* info = nullptr;
    if (!NT_SUCCESS(Unknown->QueryInterface(ntk::IID_PortInfo, reinterpret_cast<PVOID*>(&info))))
        return STATUS_INVALID_PARAMETER;  // not a port of PortCls
    // The registration keeps the port's identity (its IUnknown), which is
    // what a physical connection names it by, whatever interface it came as.
    PUNKNOWN identity = nullptr;
    if (!NT_SUCCESS(Unknown->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(&identity))))
        return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(r->lock);
    std::u16string name(Name);
    NTSTATUS status = STATUS_SUCCESS;
    // An exact, case-sensitive comparison, and it takes precedence: a duplicate name reports a
    // collision even when the device is already full.
    for (auto& s : r->subdevices)
        if (s.name == name)
            status = STATUS_OBJECT_NAME_COLLISION;
    // With MaxObjects 2, the third registration fails here.
    if (NT_SUCCESS(status) && r->subdevices.size() >= r->maxObjects)
        status = STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(status)) {
        // The failed registration stores nothing, so the query's reference has to be returned
        // here.
        identity->Release();
        return status;
    }
    r->subdevices.push_back({name, identity});  // the query's reference is the registration's
    return STATUS_SUCCESS;
}

NTSTATUS PcRegisterPhysicalConnection(PDEVICE_OBJECT DeviceObject, PUNKNOWN FromUnknown, ULONG FromPin,
                                      PUNKNOWN ToUnknown, ULONG ToPin)
{
    PcDevice* r = recordOf(DeviceObject);
    if (!r || !FromUnknown || !ToUnknown)
        return STATUS_INVALID_PARAMETER;
    // A null identity, left by a failed query, matches no registration, so the call then ends in
    // STATUS_INVALID_PARAMETER. After the Release calls the pointers serve for comparison alone.
    PUNKNOWN fromIdentity = nullptr, toIdentity = nullptr;
    if (NT_SUCCESS(FromUnknown->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(&fromIdentity))))
        fromIdentity->Release();  // registered ports stay referenced by their registration
    if (NT_SUCCESS(ToUnknown->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(&toIdentity))))
        toIdentity->Release();
    std::lock_guard<std::mutex> guard(r->lock);
    // Point into the vector, so they hold just while the lock keeps it from changing.
    const Registered *from = nullptr, *to = nullptr;
    for (auto& s : r->subdevices) {
        if (s.port == fromIdentity)
            from = &s;
        if (s.port == toIdentity)
            to = &s;
    }
    // Both ends must already be registered on this same device, so PcRegisterSubdevice has to come
    // first for each port.
    if (!from || !to)
        return STATUS_INVALID_PARAMETER;
    // Copies the names and holds no ports, which is why removal can simply clear the list.
    r->connections.push_back({from->name, FromPin, to->name, ToPin});
    return STATUS_SUCCESS;
}

NTSTATUS PcAddStreamResource(PDEVICE_OBJECT PhysicalDeviceObject, PUNKNOWN, PPCSTREAMRESOURCE_DESCRIPTOR Descriptor,
                             PCSTREAMRESOURCE* ResourceHandle)
{
    // Size guards against a descriptor of another layout, and its Pdo must name the same device as
    // the first argument.
    if (!PhysicalDeviceObject || !Descriptor || !ResourceHandle ||
        Descriptor->Size != sizeof(PCSTREAMRESOURCE_DESCRIPTOR) || Descriptor->Pdo != PhysicalDeviceObject)
        return STATUS_INVALID_PARAMETER;
    StreamResources& s = streamResources();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.fail)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The caller's descriptor need not outlive the call. The copy's address becomes the handle, so
    // each registration gets a distinct one even for equal descriptors.
    auto* copy = new (std::nothrow) PCSTREAMRESOURCE_DESCRIPTOR(*Descriptor);
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    s.live.emplace_back(PhysicalDeviceObject, copy);
    *ResourceHandle = copy;
    return STATUS_SUCCESS;
}

NTSTATUS PcRemoveStreamResource(PCSTREAMRESOURCE ResourceHandle)
{
    StreamResources& s = streamResources();
    std::lock_guard<std::mutex> guard(s.lock);
    // Searches by address and dereferences nothing, so an unknown or already removed handle just
    // yields STATUS_INVALID_PARAMETER.
    for (auto it = s.live.begin(); it != s.live.end(); ++it)
        if (it->second == ResourceHandle) {
            delete it->second;
            s.live.erase(it);
            // Returns at once, since the erase has invalidated the iterator.
            return STATUS_SUCCESS;
        }
    return STATUS_INVALID_PARAMETER;
}

namespace nthost::portcls {

// A snapshot taken under the lock. The port pointers in it carry no reference of their own, so
// they hold while the subdevice stays registered; a device that is not an adapter's gives an empty
// list.
std::vector<Subdevice> subdevices(PDEVICE_OBJECT deviceObject)
{
    std::vector<Subdevice> out;
    PcDevice* r = recordOf(deviceObject);
    if (!r)
        return out;
    std::lock_guard<std::mutex> guard(r->lock);
    for (auto& s : r->subdevices) {
        ntk::PortInfo* info = nullptr;
        // The result is not tested; info stays null if the query fails, and the entry then has
        // waveRT false and no description.
        s.port->QueryInterface(ntk::IID_PortInfo, reinterpret_cast<PVOID*>(&info));
        Subdevice d{s.name, s.port, info && info->isWaveRT(), info ? info->description() : nullptr, {}};
        GUID categories[4];
        // At most four categories fit, and the capacity is passed along; n is the number to copy
        // out.
        ULONG n = ntk::filterCategories(d.waveRT, d.description, categories, 4);
        d.categories.assign(categories, categories + n);
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<Connection> connections(PDEVICE_OBJECT deviceObject)
{
    PcDevice* r = recordOf(deviceObject);
    if (!r)
        return {};
    std::lock_guard<std::mutex> guard(r->lock);
    // Returns a copy, so the caller can walk it without the lock.
    return r->connections;
}

size_t streamResources(PDEVICE_OBJECT physicalDeviceObject)
{
    // The qualifier is needed because this function hides the accessor of the same name.
    StreamResources& s = ::streamResources();
    std::lock_guard<std::mutex> guard(s.lock);
    size_t n = 0;
    // Adds one for each live entry of this device, since the comparison counts as 0 or 1.
    for (auto& [pdo, d] : s.live)
        n += pdo == physicalDeviceObject;
    return n;
}

void setLinkNamer(LinkNamer namer) { ::linkNamer.namer = namer; }

// Makes PcAddStreamResource fail for all devices until called with false. Resources already added
// stay live and can still be removed.
void failStreamResources(bool fail)
{
    StreamResources& s = ::streamResources();
    std::lock_guard<std::mutex> guard(s.lock);
    s.fail = fail;
}

}  // namespace nthost::portcls
