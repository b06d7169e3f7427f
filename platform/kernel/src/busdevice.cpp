// The simulated PCI bus: each BusDevice is a PDO of the bus driver, which
// answers the standard bus interface and the PnP requests a PDO completes.
#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <utility>

#include "busdevice.h"
#include "internal.h"

namespace {

// Gives a simulated PCI function the driver-visible side of its bus: a PDO, resource lists and
// access to configuration space. The BusDevice constructor places the BARs first, builds the raw
// and translated lists from the result, and then creates a PDO whose Physical field points back at
// the Impl. Requests sent to that PDO reach pciPnp, which recovers the Impl from Physical and can
// hand it out as the Context that getBusData and setBusData later receive. The address windows are
// shared by all devices under one lock, and the destructor gives a device's windows back.
ULONG getBusData(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length)
{
    auto* device = static_cast<nthost::BusDevice::Impl*>(Context);
    if (DataType != PCI_WHICH_SPACE_CONFIG || !device->config.config)
        return 0;
    return device->config.config->readConfig(Offset, Buffer, Length);
}

ULONG setBusData(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length)
{
    auto* device = static_cast<nthost::BusDevice::Impl*>(Context);
    if (DataType != PCI_WHICH_SPACE_CONFIG || !device->config.config)
        return 0;
    return device->config.config->writeConfig(Offset, Buffer, Length);
}

// Reference counting does nothing here. The interface's Context is the Impl, which the BusDevice
// owns, so the interface must not be used after that BusDevice is destroyed.
VOID interfaceReference(PVOID) {}
VOID interfaceDereference(PVOID) {}

// The status is passed by value and returned from the local copy, because the IRP may already be
// freed once IoCompleteRequest has run.
NTSTATUS completeWith(PIRP Irp, NTSTATUS status)
{
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS pciPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    auto* device = reinterpret_cast<nthost::BusDevice::Impl*>(DeviceObject->Physical);
    switch (stack->MinorFunction) {
    case IRP_MN_QUERY_INTERFACE: {
        auto& q = stack->Parameters.QueryInterface;
        if (!q.InterfaceType || *q.InterfaceType != GUID_BUS_INTERFACE_STANDARD)
            return completeWith(Irp, Irp->IoStatus.Status);  // not ours: left as it came
        // The size is checked before anything is stored, since the assignments below fill a whole
        // BUS_INTERFACE_STANDARD in the caller's buffer.
        if (q.Size < sizeof(BUS_INTERFACE_STANDARD) || !q.Interface)
            return completeWith(Irp, STATUS_INVALID_PARAMETER);
        auto* bus = reinterpret_cast<PBUS_INTERFACE_STANDARD>(q.Interface);
        bus->Size = sizeof(BUS_INTERFACE_STANDARD);
        bus->Version = 1;
        bus->Context = device;
        bus->InterfaceReference = interfaceReference;
        bus->InterfaceDereference = interfaceDereference;
        bus->TranslateBusAddress = nullptr;
        bus->GetDmaAdapter = nullptr;
        bus->GetBusData = getBusData;
        bus->SetBusData = setBusData;
        Irp->IoStatus.Information = 0;
        return completeWith(Irp, STATUS_SUCCESS);
    }
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        return completeWith(Irp, STATUS_SUCCESS);
    default:
        return completeWith(Irp, Irp->IoStatus.Status);
    }
}

// Physical space the bus hands out to BARs that ask for it: 256 windows of
// 1 MB from 0xE0000000.
constexpr uint64_t kAssignedBase = 0xE0000000;
constexpr uint64_t kWindowBytes = 0x100000;
constexpr size_t kWindows = 256;

std::mutex gWindowsLock;
std::bitset<kWindows> gWindows;

// Places the BARs with no base: in order, each aligned to its length, in
// free consecutive windows. Returns the first window and their count.
std::pair<size_t, size_t> assignBars(std::vector<nthost::MemoryRange>& bars)
{
    // First pass: lay the BARs out from offset 0 to learn the total span. Lengths 0x4000 and
    // 0x100000 give 0x4000 after the first; the second is rounded up to start at 0x100000, so the
    // span is 0x200000, or two windows.
    uint64_t span = 0, largest = 0;
    for (const auto& bar : bars)
        if (bar.physicalBase == 0 && bar.length) {
            span = (span + bar.length - 1) / bar.length * bar.length + bar.length;
            largest = std::max<uint64_t>(largest, bar.length);
        }
    if (span == 0)
        return {0, 0};
    const size_t count = size_t((span + kWindowBytes - 1) / kWindowBytes);
    // A 16 MB BAR gives a step of 16, so only 0xE0000000, 0xE1000000 and so on are tried; a 16 KB
    // BAR divides to 0 and is raised to 1, as a step of 0 would never advance.
    const size_t step = size_t(std::max<uint64_t>(1, largest / kWindowBytes));  // keeps large BARs aligned
    std::lock_guard<std::mutex> guard(gWindowsLock);
    // First fit: the lowest run of count free windows is taken. Search and marking share one hold
    // of the lock, so two devices cannot claim the same window.
    for (size_t first = 0; first + count <= kWindows; first += step) {
        size_t n = 0;
        while (n < count && !gWindows[first + n])
            ++n;
        if (n < count)
            continue;
        for (n = 0; n < count; ++n)
            gWindows[first + n] = true;
        uint64_t at = kAssignedBase + first * kWindowBytes;
        // Second pass: the same order and rounding as the first, now from the real address. With
        // power-of-two lengths the start is aligned for the largest BAR, so the padding matches
        // and the BARs stay inside the claimed windows.
        for (auto& bar : bars)
            if (bar.physicalBase == 0 && bar.length) {
                at = (at + bar.length - 1) / bar.length * bar.length;
                bar.physicalBase = at;
                at += bar.length;
            }
        return {first, count};
    }
    return {0, 0};  // no room: the BARs stay unassigned
}

// A device that got no windows has a count of 0, so this clears nothing for it.
void releaseWindows(size_t first, size_t count)
{
    std::lock_guard<std::mutex> guard(gWindowsLock);
    for (size_t n = 0; n < count; ++n)
        gWindows[first + n] = false;
}

NTSTATUS pciSuccess(PDEVICE_OBJECT, PIRP Irp) { return completeWith(Irp, STATUS_SUCCESS); }
NTSTATUS pciInvalid(PDEVICE_OBJECT, PIRP Irp) { return completeWith(Irp, STATUS_INVALID_DEVICE_REQUEST); }

// A resource list of one full descriptor: the memory ranges, then the
// interrupt, raw or translated.
std::vector<uint8_t> buildResources(const nthost::BusDeviceConfig& c, bool translated)
{
    ULONG count = ULONG(c.bars.size()) + 1;
    // CM_RESOURCE_LIST already contains one partial descriptor, so only the others are added: two
    // BARs and the interrupt make count 3 and two extra descriptors.
    size_t size = sizeof(CM_RESOURCE_LIST) + (count - 1) * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
    std::vector<uint8_t> bytes(size);
    auto* list = reinterpret_cast<PCM_RESOURCE_LIST>(bytes.data());
    list->Count = 1;
    auto& full = list->List[0];
    full.InterfaceType = PCIBus;
    full.BusNumber = c.busNumber;
    full.PartialResourceList.Version = 1;
    full.PartialResourceList.Revision = 1;
    full.PartialResourceList.Count = count;
    ULONG i = 0;
    for (const auto& bar : c.bars) {
        auto& d = full.PartialResourceList.PartialDescriptors[i++];
        d.Type = CmResourceTypeMemory;
        d.ShareDisposition = CmResourceShareDeviceExclusive;
        d.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
        d.u.Memory.Start.QuadPart = LONGLONG(bar.physicalBase);
        d.u.Memory.Length = bar.length;
    }
    auto& irq = full.PartialResourceList.PartialDescriptors[i];
    irq.Type = CmResourceTypeInterrupt;
    irq.ShareDisposition = c.messageCount ? CmResourceShareDeviceExclusive : CmResourceShareShared;
    if (c.messageCount) {
        irq.Flags = CM_RESOURCE_INTERRUPT_LATCHED | CM_RESOURCE_INTERRUPT_MESSAGE;
        // Raw and translated message data are different members of one union: the raw form carries
        // the message count, the translated form the IRQL.
        if (translated) {
            irq.u.MessageInterrupt.Translated.Level = c.interruptIrql;
            irq.u.MessageInterrupt.Translated.Vector = 0x60;
            irq.u.MessageInterrupt.Translated.Affinity = 1;
        } else {
            irq.u.MessageInterrupt.Raw.MessageCount = USHORT(c.messageCount);
            irq.u.MessageInterrupt.Raw.Vector = 0;
            irq.u.MessageInterrupt.Raw.Affinity = 1;
        }
    } else {
        irq.Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
        irq.u.Interrupt.Level = USHORT(translated ? c.interruptIrql : c.lineVector);
        // With lineVector 11 the raw vector is 11 and the translated one 0x5B.
        irq.u.Interrupt.Vector = translated ? 0x50 + c.lineVector : c.lineVector;
        irq.u.Interrupt.Affinity = 1;
    }
    return bytes;
}

}  // namespace

namespace ntk {

PDRIVER_OBJECT pciBusDriver()
{
    static PDRIVER_OBJECT driver = [] {
        auto* d = static_cast<PDRIVER_OBJECT>(std::calloc(1, sizeof(DRIVER_OBJECT)));
        // Every slot is filled first, so a major function not listed below fails with
        // STATUS_INVALID_DEVICE_REQUEST instead of calling a null pointer.
        for (auto& f : d->MajorFunction)
            f = pciInvalid;
        d->MajorFunction[IRP_MJ_PNP] = pciPnp;
        d->MajorFunction[IRP_MJ_POWER] = pciSuccess;
        d->MajorFunction[IRP_MJ_SHUTDOWN] = pciSuccess;
        d->MajorFunction[IRP_MJ_CREATE] = pciSuccess;
        d->MajorFunction[IRP_MJ_CLOSE] = pciSuccess;
        return d;
    }();
    return driver;
}

}  // namespace ntk

namespace nthost {

BusDevice::BusDevice(const BusDeviceConfig& config) : impl_(new Impl)
{
    impl_->config = config;
    // Must come before buildResources, which copies each physicalBase into the lists. It works on
    // the Impl's copy of the configuration, so config() reports the assigned bases and the
    // caller's object is untouched.
    std::tie(impl_->firstWindow, impl_->windows) = assignBars(impl_->config.bars);
    impl_->raw = buildResources(impl_->config, false);
    impl_->translated = buildResources(impl_->config, true);
    auto* pdo = static_cast<PDEVICE_OBJECT>(std::calloc(1, sizeof(DEVICE_OBJECT)));
    pdo->Type = 3;
    pdo->Size = sizeof(DEVICE_OBJECT);
    pdo->DriverObject = ntk::pciBusDriver();
    pdo->StackSize = 1;
    pdo->DeviceType = FILE_DEVICE_UNKNOWN;
    // pciPnp casts this back to Impl, and IoGetDmaAdapter refuses a device object where it is
    // null.
    pdo->Physical = reinterpret_cast<NtPhysicalDevice*>(impl_.get());
    impl_->pdo = pdo;
}

BusDevice::~BusDevice()
{
    NT_ASSERT(impl_->interrupt == nullptr);  // the driver disconnected before the device went
    NT_ASSERT(impl_->pdo->AttachedDevice == nullptr);
    std::free(impl_->pdo);
    releaseWindows(impl_->firstWindow, impl_->windows);
}

PDEVICE_OBJECT BusDevice::pdo() const { return impl_->pdo; }
const BusDeviceConfig& BusDevice::config() const { return impl_->config; }
// Points into the Impl's own bytes, so the caller must not free the list or keep it beyond the
// BusDevice.
PCM_RESOURCE_LIST BusDevice::rawResources() const { return reinterpret_cast<PCM_RESOURCE_LIST>(impl_->raw.data()); }
PCM_RESOURCE_LIST BusDevice::translatedResources() const
{
    return reinterpret_cast<PCM_RESOURCE_LIST>(impl_->translated.data());
}
void BusDevice::signalMessage(uint32_t messageId) { ntk::signalInterrupt(impl_.get(), messageId); }
void BusDevice::signalLine() { ntk::signalInterrupt(impl_.get(), 0); }

bool BusDevice::interruptConnected() const
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->interrupt != nullptr;
}

uint64_t BusDevice::interruptsDelivered() const { return impl_->delivered.load(); }

}  // namespace nthost
