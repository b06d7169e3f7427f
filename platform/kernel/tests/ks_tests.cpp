// PortCls's KS side through requests as a client sends them: filter and pin
// handles, the property routing to the port and to a miniport's tables,
// connection state, the RT audio buffer, notification events and position.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "fake_device.h"
#include "nthost/io.h"
#include "nthost/object.h"
#include "nthost/pool.h"
#include "nthost/portcls.h"
#include "portcls.h"

namespace {

using nthost::portcls::closeObject;
using nthost::portcls::createPin;
using nthost::portcls::openFilter;

// ---- a WaveRT miniport and its stream --------------------------------------------

KSDATARANGE_AUDIO kRange = {
    {{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
      KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}},
    2, 16, 32, 8000, 192000};
// The three pins share this one range: up to 2 channels, 16 to 32 bits, 8000 to 192000 Hz.
PKSDATARANGE kRanges[] = {&kRange.DataRange};

// The last request that reached recordRequest. SetUp does not reset it, so look at it only right
// after a request that is known to have arrived.
struct Seen {
    ULONG node = 0;
    ULONG instanceSize = 0;
    ULONG firstInstanceWord = 0;
    PUNKNOWN major = nullptr;
    PUNKNOWN minor = nullptr;
    ULONG calls = 0;
} seen;

// The handler behind both property tables. It keeps the request's node, instance data and targets
// for the test, then answers with a fixed value that shows the reply came from the miniport's
// side.
NTSTATUS recordRequest(PPCPROPERTY_REQUEST r)
{
    seen.node = r->Node;
    seen.instanceSize = r->InstanceSize;
    // Instance data shorter than a ULONG is not read; the word is then 0.
    seen.firstInstanceWord = r->InstanceSize >= 4 ? *static_cast<ULONG*>(r->Instance) : 0;
    seen.major = r->MajorTarget;
    seen.minor = r->MinorTarget;
    ++seen.calls;
    // A short or empty buffer gets the needed size back with STATUS_BUFFER_OVERFLOW, the usual way
    // for a client to ask for the size first.
    if (r->ValueSize < 4) {
        r->ValueSize = 4;
        return STATUS_BUFFER_OVERFLOW;
    }
    *static_cast<ULONG*>(r->Value) = 0x600D;
    r->ValueSize = 4;
    return STATUS_SUCCESS;
}

// Only SET is allowed here, which lets a test see a GET of the same property refused before the
// handler runs.
const PCPROPERTY_ITEM kFilterProperties[] = {
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET, recordRequest},
};
const PCAUTOMATION_TABLE kFilterAutomation = {sizeof(PCPROPERTY_ITEM), 1, kFilterProperties, 0, 0, nullptr, 0, 0, nullptr, 0};
const PCPROPERTY_ITEM kNodeProperties[] = {
    {&KSPROPSETID_Audio, 13 /* mute */, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, recordRequest},
};
const PCAUTOMATION_TABLE kNodeAutomation = {sizeof(PCPROPERTY_ITEM), 1, kNodeProperties, 0, 0, nullptr, 0, 0, nullptr, 0};

// Spells out what differs between the pins. Every pin gets a minimum of 0 instances, no automation
// table of its own and the shared range list.
#define PIN(maxGlobal, maxFilter, flow, communication, category)                                        \
    {maxGlobal, maxFilter, 0, nullptr, {0, nullptr, 0, nullptr, 1, kRanges, flow, communication, category, nullptr, 0}}
// The index is the pin id: 0 is a render sink with one instance, 1 a bridge that cannot be opened,
// 2 a capture sink with two instances. Tests name pins by these numbers, so append rather than
// insert.
const PCPIN_DESCRIPTOR kPins[] = {
    PIN(1, 1, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &KSNODETYPE_LINE_CONNECTOR),
    PIN(0, 0, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO),
    PIN(2, 2, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &PINNAME_CAPTURE),
};
// Node 0 has a property table and node 1 has none, so the same request can succeed on one and be
// not found on the other.
const PCNODE_DESCRIPTOR kNodes[] = {{0, &kNodeAutomation, &KSNODETYPE_DAC, nullptr}, {0, nullptr, &KSNODETYPE_ADC, nullptr}};
// Filter pin 0 feeds node 0 at its pin 1, and pin 0 of that node feeds filter pin 1. By KS
// convention a node's pin 1 is its input and pin 0 its output.
const PCCONNECTION_DESCRIPTOR kConnections[] = {{PCFILTER_NODE, 0, 0, 1}, {0, 0, PCFILTER_NODE, 1}};
// The two sizeof values are the strides by which the pin and node arrays are walked. The category
// count of 0 leaves the categories to the port.
const PCFILTER_DESCRIPTOR kFilter = {1, &kFilterAutomation, sizeof(PCPIN_DESCRIPTOR), 3, kPins, sizeof(PCNODE_DESCRIPTOR), 2,
                                     kNodes, 2, kConnections, 0, nullptr};

// Counts miniport and stream objects together; TearDown expects 0, so a lost or surplus reference
// to either shows up there.
int alive = 0;
std::vector<int> states;        // every SetState the stream got
// No KSSTATE has the value -1, so by default nothing is refused.
int refuse = -1;                // a state the stream refuses to enter
NTSTATUS newStreamResult = STATUS_SUCCESS;
// Plain pointers without a reference, so the counts checked in the notification test owe nothing
// to this list.
std::vector<PKEVENT> registered;

// A stream that records what the port asks of it. It really allocates and maps buffer pages
// through its port stream, which it keeps referenced for its whole life; the other answers are
// constants the tests compare against.
class FakeStream : public IMiniportWaveRTStreamNotification, public CUnknown {
public:
    // CUnknown starts with a count of 0, so whoever creates the stream has to add the first
    // reference.
    explicit FakeStream(IPortWaveRTStream* port) : CUnknown(nullptr), port_(port)
    {
        ++alive;
        port_->AddRef();
    }
    ~FakeStream() override
    {
        --alive;
        port_->Release();
    }
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override
    {
        // The notification interface derives from the plain stream interface, so one pointer
        // serves both ids. The cast matters because the class has two bases, each with its own
        // vtable.
        if (iid == IID_IMiniportWaveRTStream || iid == IID_IMiniportWaveRTStreamNotification) {
            *object = static_cast<IMiniportWaveRTStreamNotification*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    NTSTATUS SetFormat(PKSDATAFORMAT) override { return STATUS_SUCCESS; }
    NTSTATUS SetState(KSSTATE s) override
    {
        // Recorded before the refusal is decided, so a state the stream refuses still appears in
        // the list.
        states.push_back(s);
        return int(s) == refuse ? STATUS_INVALID_DEVICE_STATE : STATUS_SUCCESS;
    }
    NTSTATUS GetPosition(PKSAUDIO_POSITION p) override
    {
        p->PlayOffset = 1234;
        p->WriteOffset = 5678;
        return STATUS_SUCCESS;
    }
    NTSTATUS AllocateAudioBuffer(ULONG size, PMDL* mdl, ULONG* actual, ULONG* offset, MEMORY_CACHING_TYPE* cache) override
    {
        // A range from 0 to the largest positive 64-bit address puts no limit on where the pages
        // may lie.
        PHYSICAL_ADDRESS low{}, high{};
        high.QuadPart = 0x7FFFFFFFFFFFFFFF;
        *mdl = port_->AllocateContiguousPagesForMdl(low, high, size);
        if (!*mdl)
            return STATUS_INSUFFICIENT_RESOURCES;
        // The address is kept because unmapping needs it again together with the MDL. There is
        // room for one mapping, so a buffer has to be freed before the next is allocated.
        mapped_ = port_->MapAllocatedPages(*mdl, MmCached);
        lastMdl = *mdl;
        *actual = size;
        *offset = 0;
        *cache = MmCached;
        return STATUS_SUCCESS;
    }
    VOID FreeAudioBuffer(PMDL mdl, ULONG) override
    {
        // The mapping goes before the pages it covers.
        port_->UnmapAllocatedPages(mapped_, mdl);
        port_->FreePagesFromMdl(mdl);
        ++frees;
    }
    VOID GetHWLatency(PKSRTAUDIO_HWLATENCY l) override { *l = {64, 1, 1}; }
    NTSTATUS GetPositionRegister(PKSRTAUDIO_HWREGISTER) override { return STATUS_NOT_IMPLEMENTED; }
    // Hands out the address of the stream's own member, so a test can tell that exactly this
    // register came through.
    NTSTATUS GetClockRegister(PKSRTAUDIO_HWREGISTER r) override
    {
        r->Register = &clock;
        r->Width = 32;
        r->Numerator = r->Denominator = r->Accuracy = 1;
        return STATUS_SUCCESS;
    }
    NTSTATUS AllocateBufferWithNotification(ULONG count, ULONG size, PMDL* mdl, ULONG* actual, ULONG* offset,
                                            MEMORY_CACHING_TYPE* cache) override
    {
        // One or two notifications per buffer are accepted; a count of 3 is turned down here
        // before any pages are allocated.
        if (count != 1 && count != 2)
            return STATUS_INVALID_PARAMETER;
        return AllocateAudioBuffer(size, mdl, actual, offset, cache);
    }
    // Both ways of freeing end in FreeAudioBuffer, so the count of frees covers both kinds of
    // buffer.
    VOID FreeBufferWithNotification(PMDL mdl, ULONG size) override { FreeAudioBuffer(mdl, size); }
    // Registering the same event again succeeds without a second entry, so a single unregister
    // removes it.
    NTSTATUS RegisterNotificationEvent(PKEVENT e) override
    {
        for (PKEVENT r : registered)
            if (r == e)
                return STATUS_SUCCESS;
        registered.push_back(e);
        return STATUS_SUCCESS;
    }
    NTSTATUS UnregisterNotificationEvent(PKEVENT e) override
    {
        for (auto it = registered.begin(); it != registered.end(); ++it)
            if (*it == e) {
                // The erase invalidates the iterator, so the loop has to end here.
                registered.erase(it);
                return STATUS_SUCCESS;
            }
        return STATUS_NOT_FOUND;
    }

    // Static so that it can still be read after the pin, and with it the stream, is gone. SetUp
    // sets it back to 0.
    static inline int frees = 0;
    ULONG clock = 0;
    PMDL lastMdl = nullptr;

private:
    IPortWaveRTStream* port_;
    PVOID mapped_ = nullptr;
};

// The miniport: it hands the port the static filter description and creates a FakeStream for each
// pin. It keeps the direction and the last stream so that tests can look behind the port.
class FakeWave : public IMiniportWaveRT, public CUnknown {
public:
    FakeWave() : CUnknown(nullptr) { ++alive; }
    ~FakeWave() override { --alive; }
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override
    {
        if (iid == IID_IMiniport || iid == IID_IMiniportWaveRT) {
            *object = static_cast<IMiniportWaveRT*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    NTSTATUS Init(PUNKNOWN, PRESOURCELIST, PPORTWAVERT) override { return STATUS_SUCCESS; }
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* d) override
    {
        *d = const_cast<PPCFILTER_DESCRIPTOR>(&kFilter);
        return STATUS_SUCCESS;
    }
    // A result of 8 bytes holding the pin id and the client's channel bound.
    NTSTATUS DataRangeIntersection(ULONG pin, PKSDATARANGE client, PKSDATARANGE, ULONG length, PVOID result,
                                   PULONG resultLength) override
    {
        // The channel bound lies past the plain data range, so a range too short to hold it is
        // rejected before it is read.
        if (client->FormatSize < sizeof(KSDATARANGE_AUDIO))
            return STATUS_NO_MATCH;
        *resultLength = 8;
        // Length 0 is the size query and gets 8 with STATUS_BUFFER_OVERFLOW; 1 to 7 bytes are an
        // error, and from 8 on the result is written.
        if (length == 0)
            return STATUS_BUFFER_OVERFLOW;
        if (length < 8)
            return STATUS_BUFFER_TOO_SMALL;
        static_cast<ULONG*>(result)[0] = pin;
        static_cast<ULONG*>(result)[1] = reinterpret_cast<PKSDATARANGE_AUDIO>(client)->MaximumChannels;
        return STATUS_SUCCESS;
    }
    NTSTATUS NewStream(IMiniportWaveRTStream** stream, IPortWaveRTStream* port, ULONG, BOOLEAN capture,
                       PKSDATAFORMAT) override
    {
        // Set before the possible refusal, so it also reflects a call that failed.
        lastCapture = capture;
        if (!NT_SUCCESS(newStreamResult))
            return newStreamResult;
        auto* s = new (NonPagedPoolNx, PoolTag("TsSt")) FakeStream(port);
        // The first reference, which passes to the caller with the pointer.
        s->AddRef();
        *stream = s;
        // Not referenced: valid only while the pin that owns the stream is open.
        last = s;
        return STATUS_SUCCESS;
    }
    NTSTATUS GetDeviceDescription(PDEVICE_DESCRIPTION) override { return STATUS_SUCCESS; }

    BOOLEAN lastCapture = FALSE;
    FakeStream* last = nullptr;
};

// ---- the rig: an adapter device with one WaveRT subdevice --------------------------

KSDATAFORMAT_WAVEFORMATEXTENSIBLE stereo48k(USHORT bits = 32)
{
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE f{};
    f.DataFormat.FormatSize = sizeof f;
    f.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    f.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    f.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // At the default 32 bits a frame is 2 channels of 4 bytes, so the block size is 8 and the byte
    // rate 48000 * 8 = 384000. The 22 is the number of bytes the extensible format adds after
    // WAVEFORMATEX.
    f.WaveFormatExt.Format = {WAVE_FORMAT_EXTENSIBLE, 2, 48000, 48000 * 8, 8, bits, 22};
    f.WaveFormatExt.Samples.wValidBitsPerSample = bits;
    f.WaveFormatExt.dwChannelMask = 3;
    f.WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

KSPROPERTY prop(const GUID& set, ULONG id, ULONG flags = KSPROPERTY_TYPE_GET)
{
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    return p;
}

// A KSPROPERTY of 24 bytes followed by the pin id and a reserved word; those last 8 bytes are what
// a handler sees as instance data.
KSP_PIN pinProp(ULONG id, ULONG pin)
{
    KSP_PIN p{};
    p.Property = prop(KSPROPSETID_Pin, id);
    p.PinId = pin;
    return p;
}

// Each test gets its own bus device, driver, adapter device, WaveRT port and miniport, and an open
// filter handle. The helpers below send requests through that device, and TearDown removes it and
// checks that nothing stayed allocated.
struct Ks : ::testing::Test {
    FakeConfig config;
    nthost::BusDevice bus{fakeDeviceConfig(&config)};
    PDRIVER_OBJECT driver = nthost::io::createDriver(u"t");
    PDEVICE_OBJECT fdo = nullptr;
    FakeWave* wave = nullptr;
    PFILE_OBJECT filter = nullptr;

    // Room for 4 subdevice objects and no extra device extension. The start routine is only handed
    // over: SetUp sends no start request and registers the subdevice itself.
    static NTSTATUS addDevice(PDRIVER_OBJECT d, PDEVICE_OBJECT pdo) { return PcAddAdapterDevice(d, pdo, start, 4, 0); }
    static NTSTATUS start(PDEVICE_OBJECT, PIRP, PRESOURCELIST) { return STATUS_SUCCESS; }

    void SetUp() override
    {
        // These are globals that outlast a test, so each test starts from a known state here.
        states.clear();
        registered.clear();
        refuse = -1;
        newStreamResult = STATUS_SUCCESS;
        FakeStream::frees = 0;
        ASSERT_EQ(PcInitializeAdapterDriver(driver, nullptr, addDevice), STATUS_SUCCESS);
        ASSERT_EQ(driver->DriverExtension->AddDevice(driver, bus.pdo()), STATUS_SUCCESS);
        // AddDevice returns only a status, so the new device is found as the one attached to the
        // bus device.
        fdo = bus.pdo()->AttachedDevice;
        PPORT port = nullptr;
        ASSERT_EQ(PcNewPort(&port, CLSID_PortWaveRT), STATUS_SUCCESS);
        wave = new (NonPagedPoolNx, PoolTag("TsMp")) FakeWave;
        PUNKNOWN m = wave->NonDelegatingUnknown();
        // The object starts with a count of 0, so this reference keeps it alive during Init. After
        // the Release below the port's reference is the one that holds it, and wave is a plain
        // pointer, good until the device is removed.
        m->AddRef();
        ASSERT_EQ(port->Init(fdo, nullptr, m, nullptr, nullptr), STATUS_SUCCESS);
        m->Release();
        ASSERT_EQ(PcRegisterSubdevice(fdo, u"Wave1", port), STATUS_SUCCESS);
        // Drops the creator's reference; the registered subdevice keeps the port until the device
        // is removed.
        port->Release();
        NTSTATUS status;
        filter = openFilter(fdo, u"Wave1", &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // Null when the test has closed the filter itself.
        if (filter)
            closeObject(fdo, filter);
        IO_STACK_LOCATION s{};
        s.MajorFunction = IRP_MJ_PNP;
        s.MinorFunction = IRP_MN_REMOVE_DEVICE;
        // Removal has to come before the driver is deleted, since the driver handles it, and
        // before the checks, since it lets go of the port and the miniport.
        nthost::io::sendSync(fdo, s);
        nthost::io::deleteDriver(driver);
        EXPECT_EQ(alive, 0);
        // No block may be left under any of these four pool tags; a handle that a test forgets to
        // close would show up here.
        EXPECT_EQ(nthost::pool::live("PcPn").blocks, 0u);
        EXPECT_EQ(nthost::pool::live("PcPg").blocks, 0u);
        EXPECT_EQ(nthost::pool::live("PcFl").blocks, 0u);
        EXPECT_EQ(nthost::pool::live("PcKs").blocks, 0u);
    }

    // Sends the bytes of p as the request, so the type passed decides how much instance data
    // follows the KSPROPERTY. Pass valueSize to claim a smaller buffer than V, or 0 to ask for the
    // size.
    template <typename P, typename V>
    NTSTATUS ask(PFILE_OBJECT f, const P& p, V* value, ULONG* returned = nullptr, ULONG valueSize = sizeof(V))
    {
        return nthost::portcls::property(fdo, f, &p, sizeof p, value, valueSize, returned);
    }
    // Opens a pin on the fixture's filter with the 48 kHz stereo format. The result is null on
    // failure, and the caller closes it.
    PFILE_OBJECT pin(ULONG id = 0, NTSTATUS* out = nullptr)
    {
        auto f = stereo48k();
        NTSTATUS status;
        PFILE_OBJECT p = createPin(fdo, filter, id, &f.DataFormat, &status);
        if (out)
            *out = status;
        return p;
    }
    // Takes a plain ULONG so that a test can also send a number that is no KSSTATE.
    NTSTATUS setState(PFILE_OBJECT p, ULONG s)
    {
        return ask(p, prop(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET), &s);
    }
    // A count of 0 sends the plain buffer request, any other the one with notifications. One
    // structure serves both, because the requested size sits at the same offset in each.
    NTSTATUS allocate(PFILE_OBJECT p, ULONG size, KSRTAUDIO_BUFFER* out, ULONG count = 0)
    {
        KSRTAUDIO_BUFFER_PROPERTY_WITH_NOTIFICATION b{};
        b.Property = prop(KSPROPSETID_RtAudio, count ? KSPROPERTY_RTAUDIO_BUFFER_WITH_NOTIFICATION : KSPROPERTY_RTAUDIO_BUFFER);
        b.RequestedBufferSize = size;
        b.NotificationCount = count;
        return ask(p, b, out);
    }
};

TEST_F(Ks, FilterAnswersItsPinFactories)
{
    ULONG value = 0, returned = 0;
    EXPECT_EQ(ask(filter, prop(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES), &value, &returned), STATUS_SUCCESS);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(ask(filter, pinProp(KSPROPERTY_PIN_DATAFLOW, 2), &value), STATUS_SUCCESS);
    EXPECT_EQ(value, ULONG(KSPIN_DATAFLOW_OUT));
    EXPECT_EQ(ask(filter, pinProp(KSPROPERTY_PIN_COMMUNICATION, 1), &value), STATUS_SUCCESS);
    EXPECT_EQ(value, ULONG(KSPIN_COMMUNICATION_NONE));
    GUID category{};
    EXPECT_EQ(ask(filter, pinProp(KSPROPERTY_PIN_CATEGORY, 2), &category), STATUS_SUCCESS);
    EXPECT_EQ(category, PINNAME_CAPTURE);
    KSPIN_CINSTANCES instances{};
    EXPECT_EQ(ask(filter, pinProp(KSPROPERTY_PIN_CINSTANCES, 2), &instances), STATUS_SUCCESS);
    EXPECT_EQ(instances.PossibleCount, 2u);
    EXPECT_EQ(instances.CurrentCount, 0u);

    // The ranges: size first, then the list.
    EXPECT_EQ(ask(filter, pinProp(KSPROPERTY_PIN_DATARANGES, 0), &value, &returned, 0), STATUS_BUFFER_OVERFLOW);
    // With an empty buffer the call fails but still reports the whole size, one header and one
    // range, which then sizes the vector for the second call.
    EXPECT_EQ(returned, sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO));
    std::vector<UCHAR> ranges(returned);
    // Called directly because ask takes the value size from a type, and here it is known only at
    // run time.
    ASSERT_EQ(nthost::portcls::property(fdo, filter, &(const KSP_PIN&)pinProp(KSPROPERTY_PIN_DATARANGES, 0), sizeof(KSP_PIN),
                                        ranges.data(), ULONG(ranges.size())),
              STATUS_SUCCESS);
    auto* list = reinterpret_cast<KSMULTIPLE_ITEM*>(ranges.data());
    EXPECT_EQ(list->Count, 1u);
    auto* range = reinterpret_cast<KSDATARANGE_AUDIO*>(list + 1);
    EXPECT_EQ(range->MaximumSampleFrequency, 192000u);
    EXPECT_EQ(range->DataRange.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
}

TEST_F(Ks, TopologyQueriesComeFromTheDescription)
{
    // Room for four GUIDs, more than either query returns, so the count and size have to come from
    // the answer and not from the buffer.
    struct {
        KSMULTIPLE_ITEM h;
        GUID g[4];
    } guids{};
    EXPECT_EQ(ask(filter, prop(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES), &guids), STATUS_SUCCESS);
    EXPECT_EQ(guids.h.Count, 2u);
    // An 8-byte header and two 16-byte GUIDs, 40 bytes.
    EXPECT_EQ(guids.h.Size, sizeof(KSMULTIPLE_ITEM) + 2 * sizeof(GUID));
    EXPECT_EQ(guids.g[0], KSNODETYPE_DAC);
    EXPECT_EQ(guids.g[1], KSNODETYPE_ADC);
    // No categories in the description: the port's defaults for a WaveRT
    // filter with a render and a capture streaming pin. This system's
    // KSCATEGORY_AUDIO carries the value of KSCATEGORY_RENDER, so the
    // render category is listed once.
    EXPECT_EQ(ask(filter, prop(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES), &guids), STATUS_SUCCESS);
    ASSERT_EQ(guids.h.Count, 3u);
    EXPECT_EQ(guids.g[0], KSCATEGORY_AUDIO);
    EXPECT_EQ(guids.g[0], KSCATEGORY_RENDER);
    EXPECT_EQ(guids.g[1], KSCATEGORY_REALTIME);
    EXPECT_EQ(guids.g[2], KSCATEGORY_CAPTURE);
    struct {
        KSMULTIPLE_ITEM h;
        KSTOPOLOGY_CONNECTION c[2];
    } connections{};
    EXPECT_EQ(ask(filter, prop(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS), &connections), STATUS_SUCCESS);
    EXPECT_EQ(connections.h.Count, 2u);
    // The description's marker for the filter itself reaches the client as KSFILTER_NODE.
    EXPECT_EQ(connections.c[0].FromNode, KSFILTER_NODE);
    EXPECT_EQ(connections.c[1].ToNodePin, 1u);
    // Only the header fits: the size it needs.
    KSMULTIPLE_ITEM header{};
    ULONG returned = 0;
    EXPECT_EQ(ask(filter, prop(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS), &header, &returned),
              STATUS_BUFFER_OVERFLOW);
    // The call reports an overflow yet fills in the header, whose Size covers both connections: 8
    // + 2 * 16 = 40 bytes.
    EXPECT_EQ(header.Size, sizeof connections);
    EXPECT_EQ(nthost::portcls::subdevices(fdo)[0].categories.size(), 3u);
}

TEST_F(Ks, NamesComeFromTheMediaCategoriesKey)
{
    KSP_NODE n{};
    n.Property = prop(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME);
    n.NodeId = 0;
    WCHAR name[32] = {};
    // Nothing is registered yet for the type of node 0. This has to run before the key is set
    // below.
    EXPECT_EQ(ask(filter, n, &name), STATUS_NOT_FOUND);
    // The subkey is the GUID of KSNODETYPE_DAC, the type of node 0.
    const std::u16string key = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\"
                               u"{507AE360-C554-11D0-8A2B-00A0C9255AC1}";
    nthost::registry::setString(key, u"Name", u"Converter");
    ULONG returned = 0;
    EXPECT_EQ(ask(filter, n, &name, &returned, 0), STATUS_BUFFER_OVERFLOW);
    // "Converter" has 9 characters and a terminator, 10 in all or 20 bytes. The 8-byte buffer
    // below is refused rather than given a cut-off name.
    EXPECT_EQ(returned, 10u * sizeof(WCHAR));
    EXPECT_EQ(ask(filter, n, &name, &returned, 8), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(ask(filter, n, &name, &returned), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Converter");
    // The registry outlives the fixture, so the key is removed again.
    nthost::registry::removeKey(key);
    // The filter has nodes 0 and 1. An id beyond them is a bad parameter, while a valid node
    // without a name is not found.
    n.NodeId = 2;
    EXPECT_EQ(ask(filter, n, &name), STATUS_INVALID_PARAMETER);
}

TEST_F(Ks, RequestsReachTheMiniportsTablesWithTheirTargets)
{
    // A filter property of the miniport: instance data after the KSPROPERTY.
    KSP_PIN propose = pinProp(KSPROPERTY_PIN_PROPOSEDATAFORMAT, 2);
    propose.Property.Flags = KSPROPERTY_TYPE_SET;
    ULONG value = 0, returned = 0;
    EXPECT_EQ(ask(filter, propose, &value, &returned), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x600Du);
    EXPECT_EQ(seen.node, PCFILTER_NODE);
    // The 32 bytes of KSP_PIN less the 24 of KSPROPERTY leave 8, and the first word of them is the
    // pin id 2.
    EXPECT_EQ(seen.instanceSize, 8u);
    EXPECT_EQ(seen.firstInstanceWord, 2u);
    // The major target is the miniport. The minor one is null here, as the request went to a
    // filter handle and no stream is involved.
    EXPECT_EQ(seen.major, static_cast<IMiniport*>(wave));
    EXPECT_EQ(seen.minor, nullptr);
    // The item allows SET only; BASICSUPPORT is answered for it.
    propose.Property.Flags = KSPROPERTY_TYPE_GET;
    EXPECT_EQ(ask(filter, propose, &value), STATUS_INVALID_DEVICE_REQUEST);
    propose.Property.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
    EXPECT_EQ(ask(filter, propose, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, ULONG(KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT));

    // A node property: the node's table, instance data after KSNODEPROPERTY.
    KSNODEPROPERTY_AUDIO_CHANNEL channel{};
    // The topology flag marks a node request, so the node id is taken as part of the header. After
    // those 32 bytes 8 are left, the channel and a reserved word, and the first word is channel 1.
    channel.NodeProperty.Property = prop(KSPROPSETID_Audio, 13, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY);
    channel.NodeProperty.NodeId = 0;
    channel.Channel = 1;
    EXPECT_EQ(ask(filter, channel, &value), STATUS_SUCCESS);
    EXPECT_EQ(seen.node, 0u);
    EXPECT_EQ(seen.instanceSize, 8u);
    EXPECT_EQ(seen.firstInstanceWord, 1u);
    channel.NodeProperty.NodeId = 1;  // a node without that property
    EXPECT_EQ(ask(filter, channel, &value), STATUS_NOT_FOUND);
    channel.NodeProperty.NodeId = 2;  // no such node
    EXPECT_EQ(ask(filter, channel, &value), STATUS_INVALID_PARAMETER);
    // This is the number the tables use for the filter itself; coming from a client it must not
    // lead to the filter's own table.
    channel.NodeProperty.NodeId = 0xFFFFFFFF;
    EXPECT_EQ(ask(filter, channel, &value), STATUS_INVALID_PARAMETER);
    // The same property asked of the filter is no filter property.
    EXPECT_EQ(ask(filter, prop(KSPROPSETID_Audio, 13), &value), STATUS_NOT_FOUND);
}

TEST_F(Ks, MalformedPropertyRequestsGetClearStatuses)
{
    ULONG value = 0;
    struct Case {
        const char* what;
        std::vector<UCHAR> input;
        ULONG valueSize;
        NTSTATUS expected;
    };
    KSPROPERTY ctypes = prop(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES);
    KSP_PIN badPin = pinProp(KSPROPERTY_PIN_DATAFLOW, 3);
    KSPROPERTY twoVerbs = prop(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);
    KSPROPERTY setOfGet = prop(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_SET);
    KSPROPERTY unknownSet = prop(KSPROPSETID_RtAudio, 77);
    // Copies the first n bytes of a structure, so a request can be cut short: 20 of the 24 bytes
    // of a KSPROPERTY, for example.
    auto bytes = [](const auto& v, size_t n = sizeof(v)) {
        return std::vector<UCHAR>(reinterpret_cast<const UCHAR*>(&v), reinterpret_cast<const UCHAR*>(&v) + n);
    };
    const Case cases[] = {
        {"property shorter than KSPROPERTY", bytes(ctypes, 20), 4, STATUS_INVALID_BUFFER_SIZE},
        {"pin property without its pin id", bytes(ctypes), 4, STATUS_INVALID_BUFFER_SIZE},
        {"pin id beyond the factories", bytes(badPin), 4, STATUS_INVALID_PARAMETER},
        {"value buffer too short", bytes(ctypes), 2, STATUS_BUFFER_TOO_SMALL},
        {"two verbs at once", bytes(twoVerbs), 4, STATUS_INVALID_PARAMETER},
        {"SET of a read-only property", bytes(setOfGet), 4, STATUS_INVALID_DEVICE_REQUEST},
        {"unknown property", bytes(unknownSet), 4, STATUS_NOT_FOUND},
    };
    for (const auto& c : cases) {
        std::vector<UCHAR> in = c.input;
        // This input starts as a plain 24-byte KSPROPERTY. Changing its id to a property that
        // needs a pin id leaves a request that ends just before that id.
        if (std::string(c.what) == "pin property without its pin id")
            reinterpret_cast<KSPROPERTY*>(in.data())->Id = KSPROPERTY_PIN_DATAFLOW;
        EXPECT_EQ(nthost::portcls::property(fdo, filter, in.data(), ULONG(in.size()), &value, c.valueSize), c.expected)
            << c.what;
    }
    // Buffers the requester cannot read or write.
    EXPECT_EQ(nthost::portcls::property(fdo, filter, reinterpret_cast<void*>(0x10), sizeof(KSPROPERTY), &value, 4),
              STATUS_ACCESS_VIOLATION);
    // The page can be read but not written and the request itself is valid, so the failure can
    // only come from writing the value.
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_EQ(nthost::portcls::property(fdo, filter, &ctypes, sizeof ctypes, page, 4), STATUS_ACCESS_VIOLATION);
    munmap(page, 4096);
    // A device control that is no KS request, on a filter handle.
    IO_STACK_LOCATION s{};
    s.MajorFunction = IRP_MJ_DEVICE_CONTROL;
    s.FileObject = filter;
    s.Parameters.DeviceIoControl.IoControlCode = 0x224040;
    EXPECT_EQ(nthost::io::sendSync(fdo, s).Status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(Ks, IntersectionAsksTheMiniportWithTheClientsRanges)
{
    // Laid out as the client sends it: the pin property, the list header and the ranges, with
    // nothing in between.
    struct {
        KSP_PIN pin;
        KSMULTIPLE_ITEM list;
        KSDATARANGE_AUDIO range;
    } request{};
    request.pin = pinProp(KSPROPERTY_PIN_DATAINTERSECTION, 0);
    // Size counts the header as well as the one range.
    request.list = {sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO), 1};
    request.range = kRange;
    request.range.MaximumChannels = 7;
    ULONG result[2] = {}, returned = 0;
    EXPECT_EQ(ask(filter, request, &result, &returned, 0), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(ask(filter, request, &result, &returned), STATUS_SUCCESS);
    // The pin's own range stops at 2 channels, so a 7 shows that the miniport was given the
    // client's range.
    EXPECT_EQ(result[1], 7u);
    request.range.DataRange.MajorFormat = KSDATAFORMAT_SUBTYPE_PCM;  // matches none of the pin's
    EXPECT_EQ(ask(filter, request, &result), STATUS_NO_MATCH);
    request.list.Size = 4000;  // beyond the request
    EXPECT_EQ(ask(filter, request, &result), STATUS_INVALID_PARAMETER);
}

TEST_F(Ks, PinCreationChecksTheConnectionAndTheFormat)
{
    NTSTATUS status;
    PFILE_OBJECT p = pin(0, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_FALSE(wave->lastCapture);
    // Pin 0 allows one instance, and p still holds it.
    EXPECT_EQ(pin(0, &status), nullptr);  // one instance per filter and in all
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    PFILE_OBJECT capture = pin(2, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_TRUE(wave->lastCapture);
    EXPECT_EQ(pin(1, &status), nullptr);  // a bridge
    EXPECT_EQ(status, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(pin(3, &status), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);

    // The format follows the connection directly, as in a create request. The tail keeps even the
    // case that claims 5000 bytes within the allocation.
    struct Bytes {
        KSPIN_CONNECT connect;
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE format;
        UCHAR tail[5000];
    };
    // Makes a valid request for pin 2, zeroed apart from the fields set here. The caller deletes
    // it.
    auto good = [] {
        auto* b = new Bytes{};
        b->connect.Interface.Set = KSINTERFACESETID_Standard;
        b->connect.Medium.Set = KSMEDIUMSETID_Standard;
        b->connect.PinId = 2;
        b->format = stereo48k();
        return b;
    };
    struct Case {
        const char* what;
        void (*spoil)(Bytes&);
        size_t size;
        NTSTATUS expected;
    };
    // The good format is 104 bytes, a 64-byte KSDATAFORMAT and the 40-byte extensible wave format.
    // Most cases therefore pass the right size and spoil a single field, so each status has one
    // cause.
    const Case cases[] = {
        {"connection cut short", [](Bytes&) {}, sizeof(KSPIN_CONNECT) + 10, STATUS_INVALID_BUFFER_SIZE},
        {"format size beyond the bytes", [](Bytes& b) { b.format.DataFormat.FormatSize = 200; },
         sizeof(KSPIN_CONNECT) + 104, STATUS_INVALID_BUFFER_SIZE},
        {"format size below a data format", [](Bytes& b) { b.format.DataFormat.FormatSize = 8; },
         sizeof(KSPIN_CONNECT) + 104, STATUS_INVALID_BUFFER_SIZE},
        {"oversized format", [](Bytes& b) { b.format.DataFormat.FormatSize = 5000; }, sizeof(KSPIN_CONNECT) + 5000,
         STATUS_INVALID_PARAMETER},
        {"wave extra beyond the format", [](Bytes& b) { b.format.WaveFormatExt.Format.cbSize = 200; },
         sizeof(KSPIN_CONNECT) + 104, STATUS_INVALID_PARAMETER},
        {"another major format", [](Bytes& b) { b.format.DataFormat.MajorFormat = KSDATAFORMAT_SUBTYPE_PCM; },
         sizeof(KSPIN_CONNECT) + 104, STATUS_NO_MATCH},
        {"another interface set", [](Bytes& b) { b.connect.Interface.Set = KSMEDIUMSETID_Standard; },
         sizeof(KSPIN_CONNECT) + 104, STATUS_NO_MATCH},
        {"connected to another pin", [](Bytes& b) { b.connect.PinToHandle = reinterpret_cast<HANDLE>(4); },
         sizeof(KSPIN_CONNECT) + 104, STATUS_NOT_SUPPORTED},
    };
    // Frees the instance of pin 2, so the instance limit cannot be what turns a case down.
    closeObject(fdo, capture);
    for (const auto& c : cases) {
        // A new request each time, so one case's damage does not carry into the next.
        Bytes* b = good();
        c.spoil(*b);
        EXPECT_EQ(nthost::portcls::createPinRaw(fdo, filter, b, c.size, &status), nullptr) << c.what;
        EXPECT_EQ(status, c.expected) << c.what;
        delete b;
    }
    // A refusal of the miniport leaves no instance behind.
    newStreamResult = STATUS_NOT_SUPPORTED;
    // The port has to undo its own part of the pin and pass the miniport's status on unchanged.
    EXPECT_EQ(pin(2, &status), nullptr);
    EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
    newStreamResult = STATUS_SUCCESS;
    capture = pin(2, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    // Unknown object class under a filter.
    FILE_OBJECT odd{};
    RtlInitUnicodeString(&odd.FileName, u"{00000000-0000-0000-0000-000000000000}\\x");
    // A name relative to an open filter is how a pin is created; here the name starts with a GUID
    // that stands for no known object class.
    odd.RelatedFileObject = filter;
    IO_STACK_LOCATION s{};
    s.MajorFunction = IRP_MJ_CREATE;
    s.FileObject = &odd;
    EXPECT_EQ(nthost::io::sendSync(fdo, s).Status, STATUS_OBJECT_NAME_NOT_FOUND);
    closeObject(fdo, capture);
    closeObject(fdo, p);
}

TEST_F(Ks, StateIsWalkedOneStepAtATime)
{
    PFILE_OBJECT p = pin();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    // The states are numbered STOP 0, ACQUIRE 1, PAUSE 2, RUN 3, so going from 0 to 3 takes three
    // calls and the stream never sees a jump.
    EXPECT_EQ(states, (std::vector<int>{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}));
    states.clear();
    EXPECT_EQ(setState(p, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(states, (std::vector<int>{KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP}));
    EXPECT_EQ(setState(p, 4), STATUS_INVALID_PARAMETER);
    // A refused step leaves the state where the walk stopped.
    refuse = KSSTATE_PAUSE;
    // From STOP the walk enters ACQUIRE, is refused at PAUSE and never tries RUN, so ACQUIRE is
    // what the query below reports.
    EXPECT_EQ(setState(p, KSSTATE_RUN), STATUS_INVALID_DEVICE_STATE);
    // A value that is no state, so a query that wrote nothing would be noticed.
    ULONG s = 99;
    EXPECT_EQ(ask(p, prop(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE), &s), STATUS_SUCCESS);
    EXPECT_EQ(s, ULONG(KSSTATE_ACQUIRE));
    refuse = -1;
    // Two bytes are too few for a state.
    USHORT shortValue = 0;
    EXPECT_EQ(ask(p, prop(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET), &shortValue),
              STATUS_BUFFER_TOO_SMALL);
    // Closing a running pin walks it down first.
    EXPECT_EQ(setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    states.clear();
    closeObject(fdo, p);
    EXPECT_EQ(states, (std::vector<int>{KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP}));
}

TEST_F(Ks, BufferPagesAreSharedMemoryTheProgramSees)
{
    PFILE_OBJECT p = pin();
    ASSERT_NE(p, nullptr);
    KSRTAUDIO_BUFFER b{};
    ASSERT_EQ(allocate(p, 9600, &b), STATUS_SUCCESS);
    EXPECT_EQ(b.ActualBufferSize, 9600u);
    ASSERT_NE(b.BufferAddress, nullptr);
    // The memfd behind the pages maps the same bytes: what a host hands the program.
    nthost::portcls::SharedPages pages{};
    ASSERT_TRUE(nthost::portcls::sharedPagesOf(wave->last->lastMdl, &pages));
    // 9600 bytes need three pages of 4096, which is 12288.
    EXPECT_EQ(pages.length, 12288u);  // whole pages
    EXPECT_EQ(pages.systemAddress, b.BufferAddress);
    void* other = mmap(nullptr, pages.length, PROT_READ | PROT_WRITE, MAP_SHARED, pages.fd, 0);
    ASSERT_NE(other, MAP_FAILED);
    // Written through one mapping and read through the other, in both directions. The accesses are
    // volatile so the compiler does not assume the memory is unchanged between them.
    static_cast<volatile UCHAR*>(b.BufferAddress)[100] = 0x5A;
    EXPECT_EQ(static_cast<volatile UCHAR*>(other)[100], 0x5A);
    // The last byte of the buffer lies in the third page, so the mappings have to agree beyond the
    // first page.
    static_cast<volatile UCHAR*>(other)[9599] = 0xA5;
    EXPECT_EQ(static_cast<volatile UCHAR*>(b.BufferAddress)[9599], 0xA5);
    munmap(other, pages.length);
    // Another buffer replaces it while stopped, never while running.
    KSRTAUDIO_BUFFER again{};
    // Asks for two notifications, so the replacement also changes from the plain buffer to the
    // other kind. The single free is that of the first buffer.
    EXPECT_EQ(allocate(p, 4800, &again, 2), STATUS_SUCCESS);
    EXPECT_EQ(FakeStream::frees, 1);
    EXPECT_EQ(setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(allocate(p, 4800, &again), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(setState(p, KSSTATE_STOP), STATUS_SUCCESS);

    struct Case {
        const char* what;
        ULONG size, count, valueSize, inputSize;
        NTSTATUS expected;
    };
    // 16 is the full size of a KSRTAUDIO_BUFFER. The input sizes are cut just before a field: 24 +
    // 8 = 32 bytes end before the requested size, and 40 - 4 = 36 end before the notification
    // count.
    const Case cases[] = {
        {"0 bytes", 0, 0, 16, sizeof(KSRTAUDIO_BUFFER_PROPERTY), STATUS_INVALID_PARAMETER},
        {"beyond the limit", ULONG(nthost::portcls::kMaxAudioBufferBytes + 1), 0, 16, sizeof(KSRTAUDIO_BUFFER_PROPERTY),
         STATUS_INVALID_PARAMETER},
        {"result buffer too short", 4800, 0, 8, sizeof(KSRTAUDIO_BUFFER_PROPERTY), STATUS_BUFFER_TOO_SMALL},
        {"request without its size", 4800, 0, 16, sizeof(KSPROPERTY) + 8, STATUS_INVALID_BUFFER_SIZE},
        {"notification request without its count", 4800, 2, 16, sizeof(KSRTAUDIO_BUFFER_PROPERTY) - 4,
         STATUS_INVALID_BUFFER_SIZE},
        {"three notifications", 4800, 3, 16, sizeof(KSRTAUDIO_BUFFER_PROPERTY_WITH_NOTIFICATION), STATUS_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        KSRTAUDIO_BUFFER_PROPERTY_WITH_NOTIFICATION r{};
        r.Property = prop(KSPROPSETID_RtAudio, c.count ? KSPROPERTY_RTAUDIO_BUFFER_WITH_NOTIFICATION : KSPROPERTY_RTAUDIO_BUFFER);
        r.RequestedBufferSize = c.size;
        r.NotificationCount = c.count;
        KSRTAUDIO_BUFFER out{};
        EXPECT_EQ(nthost::portcls::property(fdo, p, &r, c.inputSize, &out, c.valueSize), c.expected) << c.what;
    }
    closeObject(fdo, p);
    // One free for the replaced buffer and one for this close, so the refused requests in between
    // freed nothing.
    EXPECT_EQ(FakeStream::frees, 2);  // the close freed the last buffer
}

TEST_F(Ks, NotificationEventsAreResolvedFromTheProgramsHandles)
{
    PFILE_OBJECT p = pin();
    ASSERT_NE(p, nullptr);
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    // Each handle holds a reference to the event, so the two made here account for two of the
    // counts below.
    HANDLE h = nthost::ob::insertEvent(&event);
    int notAnEvent = 0;
    HANDLE other = nthost::ob::insertOther(&notAnEvent);
    // A handle with SYNCHRONIZE alone may wait on the event but not set it, which is not enough
    // for a notification.
    HANDLE readOnly = nthost::ob::insertEvent(&event, SYNCHRONIZE);
    KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY r{};
    r.Property = prop(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT);
    ULONG none = 0;
    struct Case {
        HANDLE handle;
        NTSTATUS expected;
    };
    // The good handle comes last on purpose: r keeps it for the calls after the loop, and the size
    // check on registered shows that the refused ones left no entry.
    for (auto [handle, expected] : {Case{other, STATUS_OBJECT_TYPE_MISMATCH}, Case{reinterpret_cast<HANDLE>(0x999), STATUS_INVALID_HANDLE},
                                    Case{readOnly, STATUS_ACCESS_DENIED}, Case{h, STATUS_SUCCESS}}) {
        r.NotificationEvent = handle;
        EXPECT_EQ(ask(p, r, &none, nullptr, 0), expected);
    }
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0], &event);
    EXPECT_EQ(nthost::ob::references(&event), 3u);  // two handles and the pin
    EXPECT_EQ(ask(p, r, &none, nullptr, 0), STATUS_SUCCESS);  // again: still one reference
    EXPECT_EQ(nthost::ob::references(&event), 3u);
    // Cut down to the bare KSPROPERTY, the request carries no handle at all.
    EXPECT_EQ(nthost::portcls::property(fdo, p, &r, sizeof(KSPROPERTY), &none, 0), STATUS_INVALID_BUFFER_SIZE);

    r.Property.Id = KSPROPERTY_RTAUDIO_UNREGISTER_NOTIFICATION_EVENT;
    EXPECT_EQ(ask(p, r, &none, nullptr, 0), STATUS_SUCCESS);
    // The event is no longer registered, so a second removal fails and must not release another
    // reference.
    EXPECT_EQ(ask(p, r, &none, nullptr, 0), STATUS_NOT_FOUND);
    EXPECT_EQ(nthost::ob::references(&event), 2u);
    // An event left registered is withdrawn and released when the pin closes.
    r.Property.Id = KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT;
    EXPECT_EQ(ask(p, r, &none, nullptr, 0), STATUS_SUCCESS);
    closeObject(fdo, p);
    EXPECT_TRUE(registered.empty());
    EXPECT_EQ(nthost::ob::references(&event), 2u);
    nthost::ob::closeHandle(h);
    nthost::ob::closeHandle(readOnly);
    nthost::ob::closeHandle(other);
    // The event is a local variable, so no reference to it may be left when the test returns.
    EXPECT_EQ(nthost::ob::references(&event), 0u);
}

TEST_F(Ks, PinAnswersLatencyRegistersAndPosition)
{
    PFILE_OBJECT p = pin();
    ASSERT_NE(p, nullptr);
    KSRTAUDIO_HWLATENCY latency{};
    EXPECT_EQ(ask(p, prop(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_HWLATENCY), &latency), STATUS_SUCCESS);
    EXPECT_EQ(latency.FifoSize, 64u);
    KSRTAUDIO_HWREGISTER_PROPERTY rp{};
    rp.Property = prop(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_POSITIONREGISTER);
    KSRTAUDIO_HWREGISTER reg{};
    // The miniport's own refusal comes back to the client unchanged.
    EXPECT_EQ(ask(p, rp, &reg), STATUS_NOT_IMPLEMENTED);
    rp.Property.Id = KSPROPERTY_RTAUDIO_CLOCKREGISTER;
    EXPECT_EQ(ask(p, rp, &reg), STATUS_SUCCESS);
    EXPECT_EQ(reg.Register, &wave->last->clock);
    EXPECT_EQ(reg.Width, 32u);
    EXPECT_EQ(nthost::portcls::property(fdo, p, &rp, sizeof(KSPROPERTY), &reg, sizeof reg), STATUS_INVALID_BUFFER_SIZE);
    KSAUDIO_POSITION position{};
    ULONG returned = 0;
    EXPECT_EQ(ask(p, prop(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION), &position, &returned), STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, 1234u);
    EXPECT_EQ(position.WriteOffset, 5678u);
    EXPECT_EQ(returned, sizeof position);
    // Both offsets take 8 bytes each, so 8 is half of what is needed.
    EXPECT_EQ(ask(p, prop(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION), &position, &returned, 8), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(ask(p, prop(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_SET), &position),
              STATUS_INVALID_DEVICE_REQUEST);
    INT supported = 0;
    EXPECT_EQ(ask(p, prop(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_QUERY_NOTIFICATION_SUPPORT), &supported), STATUS_SUCCESS);
    EXPECT_EQ(supported, 1);
    // Pin properties are no filter properties.
    EXPECT_EQ(ask(filter, prop(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION), &position), STATUS_NOT_FOUND);
    closeObject(fdo, p);
}

TEST_F(Ks, APinKeepsItsFilterAfterTheFilterHandleCloses)
{
    PFILE_OBJECT p = pin();
    ASSERT_NE(p, nullptr);
    closeObject(fdo, filter);
    // Keeps TearDown from closing the handle a second time.
    filter = nullptr;
    // The handle is closed but the pin still holds the filter, so its block is freed only when the
    // pin closes.
    EXPECT_EQ(nthost::pool::live("PcFl").blocks, 1u);
    EXPECT_EQ(setState(p, KSSTATE_RUN), STATUS_SUCCESS);
    closeObject(fdo, p);
    EXPECT_EQ(nthost::pool::live("PcFl").blocks, 0u);
    // Another filter handle may create the pin again.
    NTSTATUS status;
    // Opened as "wave1" although it was registered as "Wave1", so subdevice names are matched
    // without regard to case. TearDown closes this handle.
    filter = openFilter(fdo, u"wave1", &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    // Pin 0 has one instance across all filters, so this succeeds only if closing the first pin
    // gave that instance back.
    p = pin(0, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    closeObject(fdo, p);
}

}  // namespace
