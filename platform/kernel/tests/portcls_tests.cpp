// PortCls's adapter side and ports with a tiny miniport.
#include <gtest/gtest.h>

#include "fake_device.h"
#include "nthost/io.h"
#include "nthost/pool.h"
#include "nthost/portcls.h"
#include "portcls.h"

namespace {

// An empty filter without pins, nodes or connections. There is one shared object, so a test can
// recognise it by its address.
const PCFILTER_DESCRIPTOR kFilter = {1, nullptr, sizeof(PCPIN_DESCRIPTOR), 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr};

// Goes up in the constructor and down in the destructor, so a count that stays above zero reveals
// a leaked reference.
int miniportsAlive = 0;

// A miniport that records what Init hands it and returns the status chosen at construction. It
// always keeps a reference on an adapter it is given, but on the port only when holdsPort is set.
// That choice creates the reference cycle which the removal test needs.
class FakeTopology : public IMiniportTopology, public CUnknown {
public:
    FakeTopology(NTSTATUS initResult, bool holdsPort)
        : CUnknown(nullptr), initResult_(initResult), holdsPort_(holdsPort)
    {
        ++miniportsAlive;
    }
    ~FakeTopology() override
    {
        --miniportsAlive;
        if (adapter_)
            adapter_->Release();
        // Without holdsPort_ no reference was taken, so the port must not be released here.
        if (holdsPort_ && seenPort)
            seenPort->Release();
    }
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override
    {
        // Both interfaces are served by the same pointer. The cast matters because the class has
        // several bases, and the reference added here belongs to the caller.
        if (iid == IID_IMiniport || iid == IID_IMiniportTopology) {
            *object = static_cast<IMiniportTopology*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    NTSTATUS Init(PUNKNOWN adapter, PRESOURCELIST resources, PPORTTOPOLOGY port) override
    {
        // Holds its port, as real miniports do: the port must let go of the
        // miniport at removal for both to go.
        seenPort = port;
        if (holdsPort_ && port)
            port->AddRef();
        // A port may be initialised without resources, as the first Port test does; that counts as
        // no entries.
        seenEntries = resources ? resources->NumberOfEntries() : 0;
        if (adapter) {
            adapter->AddRef();
            adapter_ = adapter;
        }
        return initResult_;
    }
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* d) override
    {
        *d = const_cast<PPCFILTER_DESCRIPTOR>(&kFilter);
        return STATUS_SUCCESS;
    }
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override
    {
        return STATUS_NOT_IMPLEMENTED;
    }
    // Only borrowed unless holdsPort_ is set, so it is good for comparing but must not be used
    // after the port has gone.
    PPORTTOPOLOGY seenPort = nullptr;
    ULONG seenEntries = 0;

private:
    NTSTATUS initResult_;
    bool holdsPort_;
    PUNKNOWN adapter_ = nullptr;
};

// Returns the miniport with one reference, which the caller has to release. CUnknown starts at
// zero references, so the AddRef here makes the first. The pointer stored in out carries none and
// is valid only while something else keeps the object alive.
PUNKNOWN newTopology(NTSTATUS initResult, FakeTopology** out = nullptr, bool holdsPort = false)
{
    auto* m = new (NonPagedPoolNx, PoolTag("TsMp")) FakeTopology(initResult, holdsPort);
    if (out)
        *out = m;
    PUNKNOWN u = m->NonDelegatingUnknown();
    u->AddRef();
    return u;
}

TEST(Port, InitHandsTheMiniportItsPortAndKeepsItUntilTheEnd)
{
    PDRIVER_OBJECT driver = nthost::io::createDriver(u"t");
    PDEVICE_OBJECT device;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &device), STATUS_SUCCESS);
    PPORT port = nullptr;
    ASSERT_EQ(PcNewPort(&port, CLSID_PortTopology), STATUS_SUCCESS);
    FakeTopology* fake;
    PUNKNOWN miniport = newTopology(STATUS_SUCCESS, &fake);
    EXPECT_EQ(port->Init(device, nullptr, miniport, nullptr, nullptr), STATUS_SUCCESS);
    PPORTTOPOLOGY topologyPort = nullptr;
    ASSERT_EQ(port->QueryInterface(IID_IPortTopology, reinterpret_cast<PVOID*>(&topologyPort)), STATUS_SUCCESS);
    // The pointer passed to Init must be the very interface that QueryInterface returns.
    EXPECT_EQ(fake->seenPort, topologyPort);
    topologyPort->Release();
    miniport->Release();
    EXPECT_EQ(miniportsAlive, 1);  // the port holds it
    // The test has already given up its own reference, so miniport is usable here only because the
    // port holds it. A second Init is refused, and the first miniport stays in place.
    EXPECT_EQ(port->Init(device, nullptr, miniport, nullptr, nullptr), STATUS_INVALID_DEVICE_STATE);
    port->Release();
    // Releasing the port drops the last reference to the miniport, so both are destroyed.
    EXPECT_EQ(miniportsAlive, 0);
    EXPECT_EQ(nthost::pool::live("PcPt").blocks, 0u);
    IoDeleteDevice(device);
    nthost::io::deleteDriver(driver);
}

TEST(Port, RefusedInitLeavesNoMiniportAndUnknownClassIsRefused)
{
    PPORT port = nullptr;
    // This is the id of an interface, not of a port class.
    EXPECT_EQ(PcNewPort(&port, IID_IPort), STATUS_NOT_SUPPORTED);
    ASSERT_EQ(PcNewPort(&port, CLSID_PortWaveRT), STATUS_SUCCESS);
    PUNKNOWN topology = newTopology(STATUS_SUCCESS);
    // No device object lives at this address, so Init has to reject the miniport before it touches
    // the device.
    PDEVICE_OBJECT someDevice = reinterpret_cast<PDEVICE_OBJECT>(0x1000);
    // A WaveRT port wants a WaveRT miniport.
    EXPECT_EQ(port->Init(someDevice, nullptr, topology, nullptr, nullptr), STATUS_INVALID_PARAMETER);
    // The refused Init must not have kept a reference, or this release would leave the miniport
    // alive.
    topology->Release();
    port->Release();
    EXPECT_EQ(miniportsAlive, 0);
}

// An adapter driver over a bus device, started through its stack.
struct Adapter : ::testing::Test {
    // These are static because PortCls calls start as a plain function, without a pointer to the
    // fixture. They therefore outlive a test: SetUp resets only starts, and a test that changes
    // startResult has to restore it.
    static inline int starts = 0;
    static inline ULONG entries = 0;
    static inline NTSTATUS startResult = STATUS_SUCCESS;

    FakeConfig config;
    // Uses the address of config, so it must be declared after it.
    nthost::BusDevice bus{fakeDeviceConfig(&config)};
    PDRIVER_OBJECT driver = nthost::io::createDriver(u"ostrel_driver");
    PDEVICE_OBJECT fdo = nullptr;

    // Runs when AddDevice is called and hands start to PortCls, which keeps it for the start
    // request. The 4 is the most subdevices the device may register, and 0 asks for the default
    // extension size.
    static NTSTATUS addDevice(PDRIVER_OBJECT d, PDEVICE_OBJECT pdo) { return PcAddAdapterDevice(d, pdo, start, 4, 0); }
    static NTSTATUS start(PDEVICE_OBJECT, PIRP, PRESOURCELIST resources)
    {
        ++starts;
        entries = resources->NumberOfEntries();
        return startResult;
    }

    void SetUp() override
    {
        starts = 0;
        ASSERT_EQ(PcInitializeAdapterDriver(driver, nullptr, addDevice), STATUS_SUCCESS);
        // Initialising the driver filled in this entry; calling it through the driver object
        // follows the path a PnP manager takes. The new device is then found as the one attached
        // to the bus device.
        ASSERT_EQ(driver->DriverExtension->AddDevice(driver, bus.pdo()), STATUS_SUCCESS);
        fdo = bus.pdo()->AttachedDevice;
        ASSERT_NE(fdo, nullptr);
    }
    void TearDown() override
    {
        // A test may already have removed the device. Then nothing is attached, fdo is stale and a
        // second removal must not be sent.
        if (bus.pdo()->AttachedDevice)
            pnp(IRP_MN_REMOVE_DEVICE);
        nthost::io::deleteDriver(driver);
    }
    // Sends one PnP request to the top of the stack and waits for its result. The resources are
    // filled in for each minor code, though they only have a meaning for a start.
    IO_STATUS_BLOCK pnp(UCHAR minor)
    {
        IO_STACK_LOCATION s{};
        s.MajorFunction = IRP_MJ_PNP;
        s.MinorFunction = minor;
        s.Parameters.StartDevice.AllocatedResources = bus.rawResources();
        s.Parameters.StartDevice.AllocatedResourcesTranslated = bus.translatedResources();
        return nthost::io::sendSync(fdo, s);
    }
};

TEST_F(Adapter, StartRunsStartDeviceWithTheResources)
{
    EXPECT_EQ(pnp(IRP_MN_START_DEVICE).Status, STATUS_SUCCESS);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(entries, 2u);  // one memory range and the interrupt
    PDEVICE_OBJECT pdo = nullptr;
    EXPECT_EQ(PcGetPhysicalDeviceObject(fdo, &pdo), STATUS_SUCCESS);
    EXPECT_EQ(pdo, bus.pdo());
    // A failure from the driver's start routine must come back unchanged as the status of the
    // request.
    startResult = STATUS_NOT_SUPPORTED;
    EXPECT_EQ(pnp(IRP_MN_START_DEVICE).Status, STATUS_NOT_SUPPORTED);
    startResult = STATUS_SUCCESS;
}

TEST_F(Adapter, SubdevicesAndConnectionsAreRecordedAndReleasedAtRemoval)
{
    PPORT ports[2];
    for (auto& p : ports) {
        ASSERT_EQ(PcNewPort(&p, CLSID_PortTopology), STATUS_SUCCESS);
        // Passing true makes the miniport hold its port while the port holds the miniport.
        // Releasing the outside references alone can then never free them.
        PUNKNOWN m = newTopology(STATUS_SUCCESS, nullptr, true);
        ASSERT_EQ(p->Init(fdo, nullptr, m, nullptr, nullptr), STATUS_SUCCESS);
        m->Release();
    }
    EXPECT_EQ(PcRegisterSubdevice(fdo, u"Topology1", ports[0]), STATUS_SUCCESS);
    // The name is taken, even though the port is a different one. The refusal leaves that port
    // free to be registered as Wave1 next.
    EXPECT_EQ(PcRegisterSubdevice(fdo, u"Topology1", ports[1]), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(PcRegisterSubdevice(fdo, u"Wave1", ports[1]), STATUS_SUCCESS);
    EXPECT_EQ(PcRegisterPhysicalConnection(fdo, ports[1], 1, ports[0], 0), STATUS_SUCCESS);
    PPORT stranger;
    ASSERT_EQ(PcNewPort(&stranger, CLSID_PortTopology), STATUS_SUCCESS);
    // Both ends of a connection have to be registered subdevices, and this port has no name on the
    // device.
    EXPECT_EQ(PcRegisterPhysicalConnection(fdo, stranger, 1, ports[0], 0), STATUS_INVALID_PARAMETER);
    stranger->Release();
    for (auto* p : ports)
        p->Release();
    EXPECT_EQ(miniportsAlive, 2);  // the registrations hold the ports

    auto subs = nthost::portcls::subdevices(fdo);
    ASSERT_EQ(subs.size(), 2u);
    // Subdevices are listed in the order of registration.
    EXPECT_EQ(subs[0].name, u"Topology1");
    // The same address as the constant shows that the description came from the miniport's
    // GetDescription.
    EXPECT_EQ(subs[0].description, &kFilter);
    EXPECT_FALSE(subs[1].waveRT);
    auto links = nthost::portcls::connections(fdo);
    ASSERT_EQ(links.size(), 1u);
    // The connection was given as ports and is reported by their names: ports[1] is Wave1, its
    // source.
    EXPECT_EQ(links[0].from, u"Wave1");
    EXPECT_EQ(links[0].toPin, 0u);

    // A create names a subdevice by its reference string.
    FILE_OBJECT file{};
    // The name carries a leading backslash and a small t, yet has to match Topology1: case does
    // not count.
    RtlInitUnicodeString(&file.FileName, u"\\topology1");
    IO_STACK_LOCATION s{};
    s.MajorFunction = IRP_MJ_CREATE;
    s.FileObject = &file;
    EXPECT_EQ(nthost::io::sendSync(fdo, s).Status, STATUS_SUCCESS);
    s.MajorFunction = IRP_MJ_CLOSE;  // the filter holds its port until its handle closes
    EXPECT_EQ(nthost::io::sendSync(fdo, s).Status, STATUS_SUCCESS);
    s.MajorFunction = IRP_MJ_CREATE;
    RtlInitUnicodeString(&file.FileName, u"\\Wave9");
    // A failed create opens nothing, so no close follows it.
    EXPECT_EQ(nthost::io::sendSync(fdo, s).Status, STATUS_OBJECT_NAME_NOT_FOUND);

    EXPECT_EQ(pnp(IRP_MN_REMOVE_DEVICE).Status, STATUS_SUCCESS);
    // Removal drops the registrations and makes each port let go of its miniport, which breaks the
    // cycle.
    EXPECT_EQ(miniportsAlive, 0);
    EXPECT_EQ(bus.pdo()->AttachedDevice, nullptr);
}

TEST_F(Adapter, StreamResourcesAreCountedPerDevice)
{
    PCSTREAMRESOURCE_DESCRIPTOR d{};
    d.Size = sizeof d;
    // Drivers are built against this structure, so its 64-bit layout is fixed at 40 bytes.
    EXPECT_EQ(sizeof d, 40u);
    d.Pdo = bus.pdo();
    d.Type = ePcStreamResourceInterrupt;
    PCSTREAMRESOURCE handle = nullptr;
    ASSERT_EQ(PcAddStreamResource(bus.pdo(), nullptr, &d, &handle), STATUS_SUCCESS);
    EXPECT_EQ(nthost::portcls::streamResources(bus.pdo()), 1u);
    EXPECT_EQ(PcRemoveStreamResource(handle), STATUS_SUCCESS);
    // The count belongs to the physical device and must return to zero, or a driver has left an
    // interrupt registered.
    EXPECT_EQ(nthost::portcls::streamResources(bus.pdo()), 0u);
    nthost::portcls::failStreamResources(true);
    // Nothing was added, so there is no handle to remove.
    EXPECT_EQ(PcAddStreamResource(bus.pdo(), nullptr, &d, &handle), STATUS_INSUFFICIENT_RESOURCES);
    nthost::portcls::failStreamResources(false);
}

}  // namespace
