/*
 * Checks the I/O manager, version and registry calls of the kernel layer as a driver would use
 * them. The fixture puts a device object on top of a bus device, and its tests send PnP requests
 * down that pair or ask the upper device for properties, so the answers have to come from the bus
 * device below. The IRP, version and registry tests need no device. The configured system version,
 * the registry and the error log are state outside the fixture, so the tests that touch them clear
 * or restore them.
 */
#include <gtest/gtest.h>

#include "fake_device.h"
#include "nthost/io.h"

namespace {

// An FDO over a bus device, as AddDevice makes it.
struct Stack : ::testing::Test {
    // Declared before the bus device, which is built from its address; members are destroyed in
    // reverse order, so the config space also outlives the device.
    FakeConfig config;
    nthost::BusDevice dev{fakeDeviceConfig(&config)};
    PDRIVER_OBJECT driver = nthost::io::createDriver(u"ostrel_test");
    PDEVICE_OBJECT fdo = nullptr;

    void SetUp() override
    {
        config.bytes[0] = 0xEE;
        config.bytes[1] = 0x10;  // vendor 0x10EE
        config.bytes[0x2E] = 0x40;  // subsystem id 0x0040
        // The 16 bytes of device extension are just enough for a Seen on a 64-bit build: a 4-byte
        // int, 4 bytes of padding and an 8-byte pointer. Extend both together.
        ASSERT_EQ(IoCreateDevice(driver, 16, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &fdo), STATUS_SUCCESS);
        IoAttachDeviceToDeviceStack(fdo, dev.pdo());
    }
    void TearDown() override
    {
        // IoDetachDevice takes the lower device, not the one being removed, and has to come before
        // the upper device is deleted.
        IoDetachDevice(dev.pdo());
        IoDeleteDevice(fdo);
        nthost::io::deleteDriver(driver);
    }
};

TEST_F(Stack, QueryInterfaceThroughTheStackReadsConfigurationSpace)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    // Returns the top of the stack with a reference taken, which the ObDereferenceObject after the
    // call gives back.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(fdo);
    EXPECT_EQ(top, fdo);
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &done, &iosb);
    ASSERT_NE(irp, nullptr);
    // A PnP request starts out as STATUS_NOT_SUPPORTED, so one that no driver handles can be told
    // from one that succeeded.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    BUS_INTERFACE_STANDARD bus{};
    PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
    s->MinorFunction = IRP_MN_QUERY_INTERFACE;
    s->Parameters.QueryInterface.InterfaceType = &GUID_BUS_INTERFACE_STANDARD;
    s->Parameters.QueryInterface.Size = sizeof bus;
    s->Parameters.QueryInterface.Version = 1;
    s->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&bus);
    // The event and the status block live on this stack frame, so the request must be complete
    // before the test goes on. The I/O manager frees an IRP built this way, hence no IoFreeIrp.
    if (IoCallDriver(top, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(top);
    ASSERT_EQ(iosb.Status, STATUS_SUCCESS);
    // A notification event stays signalled after a wait, so this holds on the pending path too.
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(sizeof bus, 64u);
    PCI_COMMON_HEADER header{};
    EXPECT_EQ(bus.GetBusData(bus.Context, PCI_WHICH_SPACE_CONFIG, &header, 0, 64), 64u);
    EXPECT_EQ(header.VendorID, 0x10EE);
    EXPECT_EQ(header.type0.SubSystemID, 0x0040);
    // Gives back the reference that a successful interface query hands to its caller.
    bus.InterfaceDereference(bus.Context);
}

TEST_F(Stack, DevicePropertiesComeFromTheBusDevice)
{
    ULONG value = 0, length = 0;
    EXPECT_EQ(IoGetDeviceProperty(fdo, DevicePropertyUINumber, sizeof value, &value, &length), STATUS_SUCCESS);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(IoGetDeviceProperty(fdo, DevicePropertyBusNumber, sizeof value, &value, &length), STATUS_SUCCESS);
    EXPECT_EQ(value, 3u);
    // Two bytes cannot hold the 4-byte property.
    EXPECT_EQ(IoGetDeviceProperty(fdo, DevicePropertyBusNumber, 2, &value, &length), STATUS_BUFFER_TOO_SMALL);
}

struct Seen {
    int calls = 0;
    PDEVICE_OBJECT device = nullptr;
};

// Returning STATUS_SUCCESS lets completion carry on up the stack; STATUS_MORE_PROCESSING_REQUIRED
// would stop it here and leave the sender waiting.
NTSTATUS recordCompletion(PDEVICE_OBJECT device, PIRP, PVOID context)
{
    auto* seen = static_cast<Seen*>(context);
    ++seen->calls;
    seen->device = device;
    return STATUS_SUCCESS;
}

NTSTATUS forwardWithRoutine(PDEVICE_OBJECT device, PIRP irp)
{
    // Copy first, then set the routine: the routine is stored in the next stack location, and the
    // copy resets that location's control flags.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, recordCompletion, device->DeviceExtension, TRUE, TRUE, TRUE);
    return IoCallDriver(device->LowerDevice, irp);
}

TEST_F(Stack, CompletionRoutineRunsWithTheDeviceThatSetIt)
{
    // Built in place in the device extension, so IoDeleteDevice frees the memory and nothing here
    // deletes it. forwardWithRoutine passes the same address as its context.
    Seen* seen = new (fdo->DeviceExtension) Seen;
    driver->MajorFunction[IRP_MJ_PNP] = forwardWithRoutine;
    IO_STACK_LOCATION top{};
    top.MajorFunction = IRP_MJ_PNP;
    top.MinorFunction = IRP_MN_START_DEVICE;
    IO_STATUS_BLOCK r = nthost::io::sendSync(fdo, top);
    EXPECT_EQ(r.Status, STATUS_SUCCESS);
    EXPECT_EQ(seen->calls, 1);
    EXPECT_EQ(seen->device, fdo);
}

TEST_F(Stack, ShutdownRegistrationAndErrorLog)
{
    EXPECT_EQ(IoRegisterShutdownNotification(fdo), STATUS_SUCCESS);
    auto list = nthost::io::shutdownDevices();
    EXPECT_NE(std::find(list.begin(), list.end(), fdo), list.end());
    IoUnregisterShutdownNotification(fdo);
    list = nthost::io::shutdownDevices();
    EXPECT_EQ(std::find(list.begin(), list.end(), fdo), list.end());

    // Entries left by earlier work would break the count of exactly one below.
    nthost::io::clearErrorLog();
    EXPECT_EQ(IoAllocateErrorLogEntry(dev.pdo(), 40), nullptr);  // smaller than a packet
    auto* e = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(dev.pdo(), sizeof(IO_ERROR_LOG_PACKET)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ErrorCode, 0);
    e->ErrorCode = NTSTATUS(0xC0040002);
    // The packet belongs to the I/O manager from here on; e must not be used again.
    IoWriteErrorLogEntry(e);
    auto log = nthost::io::errorLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].size(), 48u);
    EXPECT_EQ(nthost::io::errorLogCodes(), std::vector<NTSTATUS>{NTSTATUS(0xC0040002)});
}

TEST(Irp, AReusedIrpIsLikeANewOne)
{
    PIRP fresh = IoAllocateIrp(3, FALSE);
    PIRP used = IoAllocateIrp(3, FALSE);
    ASSERT_TRUE(fresh && used);
    // With three stack locations a new IRP has CurrentLocation 4 and its pointer one past
    // Stack[2]. The number and the pointer have to move together, here to 3 and Stack[2].
    used->CurrentLocation--;  // as a driver sending it on leaves it
    used->Tail.Overlay.CurrentStackLocation--;
    used->IoStatus.Information = 99;
    IoReuseIrp(used, STATUS_PENDING);
    EXPECT_EQ(used->Size, fresh->Size);
    EXPECT_EQ(used->StackCount, 3);
    EXPECT_EQ(used->CurrentLocation, fresh->CurrentLocation);
    EXPECT_EQ(IoGetNextIrpStackLocation(used), &used->Stack[2]);
    EXPECT_EQ(used->IoStatus.Status, STATUS_PENDING);
    EXPECT_EQ(used->IoStatus.Information, 0u);
    IoFreeIrp(fresh);
    IoFreeIrp(used);
}

TEST(Version, AnswersFollowTheConfiguredSystem)
{
    EXPECT_TRUE(RtlIsNtDdiVersionAvailable(NTDDI_WIN10));
    EXPECT_TRUE(IoIsWdmVersionAvailable(6, 0x02));
    // The version is global, so the last line of the test sets it back for whatever runs next.
    nthost::io::setSystemVersion(NTDDI_WIN8);
    EXPECT_FALSE(RtlIsNtDdiVersionAvailable(NTDDI_WIN10));
    EXPECT_TRUE(IoIsWdmVersionAvailable(6, 0x02));
    EXPECT_FALSE(IoIsWdmVersionAvailable(6, 0x03));
    nthost::io::setSystemVersion(NTDDI_WINXP);
    EXPECT_FALSE(IoIsWdmVersionAvailable(6, 0x00));
    // Windows XP is WDM 1.20, with the minor number written in hex, so it answers yes to 1.20 and
    // no to 6.00.
    EXPECT_TRUE(IoIsWdmVersionAvailable(1, 0x20));
    nthost::io::setSystemVersion(NTDDI_WIN10);
}

TEST(Registry, DriverReadsItsParameters)
{
    const std::u16string key = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ostrel_test\\Parameters";
    nthost::registry::setDword(key, u"FlashGuard", 0x1234);
    UNICODE_STRING path, name, missing;
    // Spelled in another case than the key that was set, as is the value name, so both lookups
    // have to ignore case.
    RtlInitUnicodeString(&path, u"\\REGISTRY\\Machine\\System\\CurrentControlSet\\Services\\OSTREL_TEST\\Parameters");
    RtlInitUnicodeString(&name, u"flashguard");
    RtlInitUnicodeString(&missing, u"Other");
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE h = nullptr;
    ASSERT_EQ(ZwOpenKey(&h, KEY_READ, &oa), STATUS_SUCCESS);
    UCHAR buffer[32];
    ULONG needed = 0;
    ASSERT_EQ(ZwQueryValueKey(h, &name, KeyValuePartialInformation, buffer, sizeof buffer, &needed), STATUS_SUCCESS);
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    EXPECT_EQ(info->Type, ULONG(REG_DWORD));
    EXPECT_EQ(*reinterpret_cast<ULONG*>(info->Data), 0x1234u);
    // The fixed part takes 12 bytes and the DWORD 4, 16 in all. A buffer of 13 holds the fixed
    // part but not the data, which is an overflow and still reports the full size.
    EXPECT_EQ(ZwQueryValueKey(h, &name, KeyValuePartialInformation, buffer, 13, &needed), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, 16u);
    EXPECT_EQ(ZwQueryValueKey(h, &missing, KeyValuePartialInformation, buffer, sizeof buffer, &needed),
              STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(h);
    nthost::registry::clear();
    EXPECT_EQ(ZwOpenKey(&h, KEY_READ, &oa), STATUS_OBJECT_NAME_NOT_FOUND);
}

}  // namespace
