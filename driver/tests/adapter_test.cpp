// The adapter as the system drives it: driver entry, device start and the
// registration of the subdevice pairs, the IRP hooks, removal.
#include <gtest/gtest.h>

#include "adapter_rig.h"
#include "control/command_frames.h"
#include "nthost/dma.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "nthost/pool.h"
#include "common/card_binding.h"
#include "stream/endpoint_pairs.h"
#include "endpoint_count_card.h"

using namespace rig;
using nthost::portcls::Connection;

namespace {

constexpr ULONG kKsPropertyCode = 0x2F0003;
// Register that shows external input gain 0 in the User BAR: the shutdown test reads 901 there on
// a fresh card and 500 once the stored gain is replayed.
constexpr uint32_t kAmpInPhysical0 = 0x79000 + 0x1C;

size_t live(const char* tag) { return nthost::pool::live(tag).blocks; }

// Card memory of every kind that a removed card must have given back.
void expectNothingOfTheCardLeft(AdapterRig& rig, const char* what)
{
    // Call this between remove() and the end of the rig. The driver is still loaded then, so its
    // factory and that factory's path copy each count as one block, while everything that belonged
    // to the card must be down to zero.
    EXPECT_EQ(live("OSTP"), 0u) << what;
    EXPECT_EQ(live("OSVW"), 0u) << what;
    EXPECT_EQ(live("PVRD"), 0u) << what;
    EXPECT_EQ(live("Mdl "), 0u) << what;
    EXPECT_EQ(live("OSFY"), 1u) << what;  // the factory's copy of the registry path
    EXPECT_EQ(live("OSDR"), 1u) << what;  // the factory
    EXPECT_EQ(nthost::dma::liveCommonBuffers(), 0u) << what;
    EXPECT_EQ(nthost::dma::liveAdapters(), 0u) << what;
    EXPECT_FALSE(rig.sim().bus().interruptConnected()) << what;
    EXPECT_EQ(nthost::portcls::streamResources(rig.pdo()), 0u) << what;
    // This count is not tied to the rig's device, so it also catches a binding left under another
    // device.
    EXPECT_EQ(attachedCardCount(), 0) << what;
}

TEST(AdapterEntry, InstallsItsHooksOverPortClsAndUnloadsCleanly)
{
    LayerScope layer;
    {
        // The inner scope ends the rig, and with it runs DriverUnload, before the last two checks
        // look at the pool.
        AdapterRig rig;
        ASSERT_EQ(rig.loadStatus(), STATUS_SUCCESS);
        PDRIVER_OBJECT d = rig.driver();
        EXPECT_NE(d->DriverExtension->AddDevice, nullptr);
        EXPECT_NE(d->DriverUnload, nullptr);
        // These majors have the driver's own handler in place of PcDispatchIrp; create, close and
        // power below must still go straight to PortCls.
        for (UCHAR major : {IRP_MJ_SHUTDOWN, IRP_MJ_PNP, IRP_MJ_DEVICE_CONTROL})
            EXPECT_NE(d->MajorFunction[major], PcDispatchIrp) << int(major);
        for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_POWER})
            EXPECT_EQ(d->MajorFunction[major], PcDispatchIrp) << int(major);
        EXPECT_EQ(live("OSDR"), 1u);
    }
    EXPECT_EQ(live("OSDR"), 0u);
    EXPECT_EQ(live("OSFY"), 0u);
}

TEST(AdapterEntry, SystemsBeforeWindows10AreRefused)
{
    LayerScope layer;
    // The version has to be set before the rig exists, because its constructor runs DriverEntry.
    // It is put back right after, since LayerScope does not reset it and later tests would be
    // refused too.
    nthost::io::setSystemVersion(0x06030000);  // Windows 8.1
    AdapterRig rig;
    nthost::io::setSystemVersion(NTDDI_WIN10);
    EXPECT_EQ(rig.loadStatus(), STATUS_UNSUCCESSFUL);
    // With no AddDevice and no unload routine the driver object is as it was before the call, and
    // the rig's destructor skips the unload.
    EXPECT_EQ(rig.driver()->DriverExtension->AddDevice, nullptr);
    EXPECT_EQ(rig.driver()->DriverUnload, nullptr);
    EXPECT_EQ(live("OSDR"), 0u);
}

TEST(AdapterEntry, AFailedPortClsInitialisationKeepsNoFactory)
{
    LayerScope layer;
    UNICODE_STRING path = serviceKeyPath();
    // DriverEntry is called directly because the rig always passes a real driver object. The null
    // one makes the load fail, and neither the factory nor its path copy may stay allocated.
    EXPECT_EQ(DriverEntry(nullptr, &path), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(live("OSDR"), 0u);
    EXPECT_EQ(live("OSFY"), 0u);
}

// The driver loads without its factory; its devices then cannot start.
TEST(AdapterEntry, WithoutItsFactoryNoDeviceStarts)
{
    LayerScope layer;
    // Armed before the rig is built, so that the first OSDR allocation, the factory made inside
    // DriverEntry, is the one that fails.
    nthost::pool::failNth(1, "OSDR");
    AdapterRig rig;
    EXPECT_EQ(rig.loadStatus(), STATUS_SUCCESS);
    EXPECT_EQ(live("OSDR"), 0u);
    EXPECT_EQ(rig.addDevice(), STATUS_SUCCESS);
    // The device already exists here, so start() only sends the start request; the missing factory
    // shows up as this status and no earlier.
    EXPECT_EQ(rig.start(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(rig.subdevices().empty());
    EXPECT_EQ(boundCard(rig.fdo()), nullptr);
}

TEST(AdapterStart, OutcomesByCard)
{
    // The expected subdevice count also gives the expected number of pool blocks. Each pair is two
    // subdevices but three blocks: the topology miniport, its tables and the wave miniport. So 4
    // subdevices mean 4 / 2 * 3 = 6 blocks, 128 mean 192, and a failed start means none.
    struct Case {
        const char* what;
        sim::CardConfig config;
        bool resources;
        NTSTATUS status;
        size_t subdevices;
        const char* logged;
    } cases[] = {
        {"Ostrel-K1", k1Config(), true, STATUS_SUCCESS, 4, "OstrelK1Card::initializeStep() CARD set:"},
        {"no resources", k1Config(), false, STATUS_INVALID_PARAMETER, 0, "[CreateVirtualCard]"},
        {"model 3", [] { sim::CardConfig c; c.modelCode = 3; return c; }(), true, STATUS_NOT_SUPPORTED, 0,
         "OstrelCardFactory::buildPhysicalCard() : Model 0x3 / OSTREL_K2 is not yet supported"},
        {"64-channel model", madiConfig(), true, STATUS_SUCCESS, 128, "StartDevice() : newCardItf: 0x"},
    };
    for (const Case& c : cases) {
        // A new scope for each case empties the log, so a line logged by the previous card cannot
        // satisfy this case's check.
        LayerScope layer;
        AdapterRig rig{c.config};
        ASSERT_EQ(rig.loadStatus(), STATUS_SUCCESS);
        EXPECT_EQ(rig.start(c.resources), c.status) << c.what;
        EXPECT_EQ(rig.subdevices().size(), c.subdevices) << c.what;
        EXPECT_TRUE(nthost::log::contains(c.logged)) << c.what;
        // The placeholder is not kept by a device that cannot start.
        EXPECT_EQ(live("PVRD"), 0u) << c.what;
        // One miniport per subdevice; a topology miniport also has its descriptor tables.
        EXPECT_EQ(live("OSTP") + live("OSVW"), c.subdevices / 2 * 3) << c.what;
        // Removal must succeed after a failed start too, since the device stays in the stack until
        // then.
        EXPECT_EQ(rig.remove(), STATUS_SUCCESS) << c.what;
        expectNothingOfTheCardLeft(rig, c.what);
    }
}

TEST(AdapterStart, TheStartLogNamesTheObjectTheAttachedCardAndItsInterface)
{
    LayerScope layer;
    AdapterRig rig;
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    OstrelCard* card = boundCard(rig.fdo());
    ASSERT_NE(card, nullptr);
    char line[160];
    // The implicit conversion matters: with several base classes the interface may lie at another
    // address than the object, and the log prints both. Casting card itself to an integer would
    // give the object's address twice.
    IOstrelCard* itf = card;
    std::snprintf(line, sizeof line,
                  "StartDevice() : newCardItf: 0x%016lX , builtInstance: 0x%016lX, ostrelItf: %016lX\n",
                  (unsigned long)static_cast<CUnknown*>(card)->NonDelegatingUnknown(), (unsigned long)card,
                  (unsigned long)itf);
    // The complete line is compared, with the three addresses of this very card, so a log that
    // swapped two of them would fail.
    EXPECT_TRUE(nthost::log::contains(line)) << line;
}

TEST(AdapterStart, K1RegistersTwoPairsInOrderWithTheirConnections)
{
    LayerScope layer;
    AdapterRig rig{k1Config(true)};
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    EXPECT_EQ(rig.subdeviceNames(), (std::vector<std::u16string>{u"Topology1", u"Wave1", u"Topology2", u"Wave2"}));
    auto subdevices = rig.subdevices();
    ASSERT_EQ(subdevices.size(), 4u);
    // Topology and wave alternate, topology first, so odd indexes are the WaveRT filters. Each
    // filter has 4 pins, two for render and two for capture.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(subdevices[i].waveRT, i % 2 == 1) << i;
        ASSERT_NE(subdevices[i].description, nullptr) << i;
        EXPECT_EQ(subdevices[i].description->PinCount, 4u) << i;
    }
    // Render: the wave filter's bridge pin into the topology's; capture:
    // the topology's stream pin into the wave filter's bridge pin.
    auto c = rig.connections();
    ASSERT_EQ(c.size(), 4u);
    const std::vector<std::tuple<std::u16string, ULONG, std::u16string, ULONG>> expected = {
        {u"Wave1", 1, u"Topology1", 0}, {u"Topology1", 3, u"Wave1", 2},
        {u"Wave2", 1, u"Topology2", 0}, {u"Topology2", 3, u"Wave2", 2}};
    // Order counts as well as content: pair by pair, render before capture.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::tie(c[i].from, c[i].fromPin, c[i].to, c[i].toPin), expected[i]) << i;
    // The pins those connections name play those roles.
    const PCPIN_DESCRIPTOR* wave = subdevices[1].description->Pins;
    const PCPIN_DESCRIPTOR* topology = subdevices[0].description->Pins;
    // A connection must leave an OUT pin and enter an IN pin. Render goes from wave pin 1 to
    // topology pin 0, capture from topology pin 3 to wave pin 2, which are the four pins checked
    // here.
    EXPECT_EQ(wave[1].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);
    EXPECT_EQ(topology[0].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_IN);
    EXPECT_EQ(topology[3].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);
    EXPECT_EQ(wave[2].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_IN);
}

TEST(AdapterStart, The64ChannelModelRegistersItsPairsInOrder)
{
    LayerScope layer;
    AdapterRig rig{madiConfig()};
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    auto names = rig.subdeviceNames();
    ASSERT_EQ(names.size(), 128u);
    // Pair i takes positions 2i and 2i + 1 and carries the number i + 1: the last one, i = 63, is
    // Topology64 at 126 and Wave64 at 127. The digits are ASCII, so widening them one by one gives
    // valid UTF-16.
    for (size_t i = 0; i < 64; ++i) {
        std::string n = std::to_string(i + 1);
        EXPECT_EQ(names[2 * i], u"Topology" + std::u16string(n.begin(), n.end())) << i;
        EXPECT_EQ(names[2 * i + 1], u"Wave" + std::u16string(n.begin(), n.end())) << i;
    }
    // 64 pairs with two connections each, render and capture.
    EXPECT_EQ(rig.connections().size(), 128u);
}

// A failure ends the registration; what was registered before stays.
TEST(AdapterStart, AFailedMiniportEndsTheRegistrationAtItsPair)
{
    // A pair allocates in a fixed order: OSTP for the topology miniport, OSTP for its tables, then
    // OSVW for the wave miniport. The third OSTP block is therefore the second pair's topology
    // miniport, and the second OSVW block its wave miniport. A topology is registered before its
    // wave miniport is made, which is why Topology1 alone remains when the first OSVW fails.
    struct Case {
        const char* tag;
        unsigned nth;
        std::vector<std::u16string> names;
    } cases[] = {
        {"OSTP", 1, {}},  // the first topology miniport
        {"OSTP", 2, {}},  // its descriptor tables
        {"OSVW", 1, {u"Topology1"}},
        {"OSTP", 3, {u"Topology1", u"Wave1"}},
        {"OSVW", 2, {u"Topology1", u"Wave1", u"Topology2"}},
    };
    for (const Case& c : cases) {
        LayerScope layer;
        AdapterRig rig;
        // Armed after the rig has loaded the driver, so that the count starts with the device's
        // own allocations.
        nthost::pool::failNth(c.nth, c.tag);
        EXPECT_EQ(rig.start(), STATUS_INSUFFICIENT_RESOURCES) << c.tag << c.nth;
        nthost::pool::clearFailure();
        // The division in the connection check below drops a half-registered pair: three names
        // give 3 / 2 = 1 complete pair and so 2 connections, although Topology2 stays registered.
        EXPECT_EQ(rig.subdeviceNames(), c.names) << c.tag << c.nth;
        // Only complete pairs are connected.
        EXPECT_EQ(rig.connections().size(), 2 * (c.names.size() / 2)) << c.tag << c.nth;
        EXPECT_EQ(rig.remove(), STATUS_SUCCESS);
        expectNothingOfTheCardLeft(rig, c.tag);
    }
}

TEST(AdapterStart, ACardWithoutPairsRegistersNothing)
{
    LayerScope layer;
    AdapterRig rig;
    // The device is added but not started, because a start would build the real card and register
    // its pairs. The registration function is then called directly with a test card that reports
    // no endpoints.
    ASSERT_EQ(rig.addDevice(), STATUS_SUCCESS);
    UNICODE_STRING path = serviceKeyPath();
    auto* factory = new (NonPagedPoolNx, kPoolTagDriver) OstrelCardFactory(rig.driver(), &path, kTestGuard);
    IOstrelCard* card = makeEndpointCountCard(factory, 0, 0);
    ASSERT_NE(card, nullptr);
    // These counters only grow, so the comparison also notices a miniport that was allocated and
    // freed again, which a count of live blocks would miss.
    const uint64_t miniports = nthost::pool::allocationsMade("OSTP") + nthost::pool::allocationsMade("OSVW");
    const size_t tables = live("TBLS");
    // The tables get a tag of their own here, which keeps them apart from the other blocks the
    // driver holds.
    EXPECT_EQ(registerEndpointPairs(rig.fdo(), nullptr, nullptr, {NonPagedPoolNx, PoolTag("TBLS")}, card),
              STATUS_SUCCESS);
    EXPECT_TRUE(rig.subdevices().empty());
    EXPECT_EQ(nthost::pool::allocationsMade("OSTP") + nthost::pool::allocationsMade("OSVW"), miniports);
    EXPECT_EQ(live("TBLS"), tables);
    card->Release();
    delete factory;
}

// The card decides which halves of the static pin tables a pair has; the
// pins present are numbered from 0 and the pair is wired through them.
TEST(AdapterStart, APairWithoutAHalfHasTheOtherHalfsPinsFromZero)
{
    using Connections = std::vector<std::tuple<std::u16string, ULONG, std::u16string, ULONG>>;
    // In the full tables pins 0 and 1 are the render half and pins 2 and 3 the capture half. When
    // the second pair has only capture, its pins move down by two: the topology's stream pin 3
    // becomes 1 and the wave's bridge pin 2 becomes 0, hence Topology2 pin 1 to Wave2 pin 0.
    // Without capture the render numbers do not change.
    struct Case {
        const char* what;
        ULONG render, capture;
        ULONG secondPairPins;
        Connections connections;
    } cases[] = {
        {"both halves", 2, 2, 4,
         {{u"Wave1", 1, u"Topology1", 0}, {u"Topology1", 3, u"Wave1", 2}, {u"Wave2", 1, u"Topology2", 0},
          {u"Topology2", 3, u"Wave2", 2}}},
        {"second pair without capture", 2, 1, 2,
         {{u"Wave1", 1, u"Topology1", 0}, {u"Topology1", 3, u"Wave1", 2}, {u"Wave2", 1, u"Topology2", 0}}},
        {"second pair without render", 1, 2, 2,
         {{u"Wave1", 1, u"Topology1", 0}, {u"Topology1", 3, u"Wave1", 2}, {u"Topology2", 1, u"Wave2", 0}}},
    };
    for (const Case& c : cases) {
        LayerScope layer;
        AdapterRig rig;
        ASSERT_EQ(rig.addDevice(), STATUS_SUCCESS);
        UNICODE_STRING path = serviceKeyPath();
        auto* factory = new (NonPagedPoolNx, PoolTag("OSDR")) OstrelCardFactory(rig.driver(), &path, kTestGuard);
        IOstrelCard* card = makeEndpointCountCard(factory, c.render, c.capture);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(registerEndpointPairs(rig.fdo(), nullptr, nullptr, {NonPagedPoolNx, PoolTag("TBLS")}, card),
                  STATUS_SUCCESS)
            << c.what;
        auto subdevices = rig.subdevices();
        ASSERT_EQ(subdevices.size(), 4u) << c.what;
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_NE(subdevices[i].description, nullptr) << c.what << i;
            // The first pair has both halves in every case, so only indexes 2 and 3 depend on the
            // case.
            EXPECT_EQ(subdevices[i].description->PinCount, i < 2 ? 4u : c.secondPairPins) << c.what << i;
        }
        // The second pair's pins are those of the half it has.
        const PCPIN_DESCRIPTOR* topology = subdevices[2].description->Pins;
        const PCPIN_DESCRIPTOR* wave = subdevices[3].description->Pins;
        // One capture endpoint serves the first pair, which leaves the second with render pins
        // only.
        if (c.capture == 1) {
            EXPECT_EQ(wave[0].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_IN) << c.what;  // the render stream
            EXPECT_EQ(wave[0].KsPinDescriptor.Communication, KSPIN_COMMUNICATION_SINK) << c.what;
            EXPECT_EQ(*topology[1].KsPinDescriptor.Category, KSNODETYPE_LINE_CONNECTOR) << c.what;  // line out
        }
        // The opposite case: wave pin 1 is pin 3 of the full table and topology pin 0 is its pin
        // 2.
        if (c.render == 1) {
            EXPECT_EQ(*wave[1].KsPinDescriptor.Category, PINNAME_CAPTURE) << c.what;  // the capture stream
            EXPECT_EQ(*wave[1].KsPinDescriptor.Name, KSAUDFNAME_RECORDING_CONTROL) << c.what;
            EXPECT_EQ(topology[0].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_IN) << c.what;  // line in
        }
        // Flattened into tuples, so that one comparison covers the number of connections, their
        // order and both pin numbers.
        Connections connections;
        for (const auto& k : rig.connections())
            connections.emplace_back(k.from, k.fromPin, k.to, k.toPin);
        EXPECT_EQ(connections, c.connections) << c.what;
        card->Release();
        EXPECT_EQ(rig.remove(), STATUS_SUCCESS);
        delete factory;
    }
}

// The four pointer tables are the last allocations of the factory's tag in
// a start: each failure registers nothing and leaks nothing.
TEST(AdapterStart, AFailedTableAllocationRegistersNothing)
{
    LayerScope layer;
    uint64_t perStart = 0;
    {
        AdapterRig rig;
        // Taken after the load, so the factory's copy of the registry path is not counted as part
        // of a start.
        const uint64_t before = nthost::pool::allocationsMade("OSFY");
        ASSERT_EQ(rig.start(), STATUS_SUCCESS);
        perStart = nthost::pool::allocationsMade("OSFY") - before;
    }
    // The loop below subtracts 3 from this number; with fewer than four allocations it would arm a
    // failure at 0 or wrap round.
    ASSERT_GE(perStart, 4u);
    for (uint64_t table = 0; table < 4; ++table) {
        AdapterRig rig;
        ASSERT_EQ(rig.addDevice(), STATUS_SUCCESS);
        const uint64_t miniports = nthost::pool::allocationsMade("OSTP");
        // Picks the tables from the end of the sequence: if a start made 10 allocations, tables 0
        // to 3 would be numbers 7, 8, 9 and 10. Measuring the total first keeps the test valid
        // when earlier allocations are added or dropped.
        nthost::pool::failNth(unsigned(perStart - 3 + table), "OSFY");
        EXPECT_EQ(rig.start(), STATUS_INSUFFICIENT_RESOURCES) << table;
        nthost::pool::clearFailure();
        EXPECT_TRUE(rig.subdevices().empty()) << table;
        // No topology miniport was even attempted, so all four tables must be in place before the
        // first pair is built.
        EXPECT_EQ(nthost::pool::allocationsMade("OSTP"), miniports) << table;
        EXPECT_NE(boundCard(rig.fdo()), nullptr) << table;  // the card stays until the removal
        EXPECT_EQ(rig.remove(), STATUS_SUCCESS);
        expectNothingOfTheCardLeft(rig, "table");
    }
}

TEST(AdapterStart, ARefusedCriticalResourceDoesNotFailTheStart)
{
    LayerScope layer;
    AdapterRig rig;
    nthost::portcls::failStreamResources(true);
    EXPECT_EQ(rig.start(), STATUS_SUCCESS);
    // The switch is not reset by LayerScope. The check above is an EXPECT, not an ASSERT, so that
    // this line runs even when the start fails.
    nthost::portcls::failStreamResources(false);
    // 0xC000009A is STATUS_INSUFFICIENT_RESOURCES. The driver logs the refusal and goes on: the
    // subdevices and the interrupt are there, and only the stream resource is missing.
    EXPECT_TRUE(nthost::log::contains("} : Error 0xc000009a when declaring the critical resource"));
    EXPECT_EQ(rig.subdevices().size(), 4u);
    EXPECT_TRUE(rig.sim().bus().interruptConnected());
    EXPECT_EQ(nthost::portcls::streamResources(rig.pdo()), 0u);
}

TEST(AdapterStart, NoDmaAdapterFailsTheStart)
{
    LayerScope layer;
    AdapterRig rig;
    nthost::dma::failAdapter(true);
    EXPECT_EQ(rig.start(), STATUS_INSUFFICIENT_RESOURCES);
    // Switched back by hand before anything else can fail, because LayerScope leaves this setting
    // alone.
    nthost::dma::failAdapter(false);
    EXPECT_TRUE(nthost::log::contains("OstrelSysDMA::delayedInit() : Error when getting DMA adapter"));
    // The adapter's entry, then the card's failed initialisation.
    EXPECT_EQ(nthost::io::errorLogCodes(), (std::vector<NTSTATUS>{NTSTATUS(0xC0040002), NTSTATUS(0xC0040003)}));
    EXPECT_TRUE(rig.subdevices().empty());
}

TEST(AdapterHooks, OnlyTheControlRequestBypassesPortCls)
{
    LayerScope layer;
    AdapterRig rig;
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    Reply reply;
    IO_STATUS_BLOCK io = rig.deviceControl(IOCTL_OSTREL_COMMAND, request(3), &reply);
    EXPECT_EQ(io.Status, STATUS_SUCCESS);
    EXPECT_EQ(io.Information, 512u);
    EXPECT_EQ(reply.u32(8), 48000u);
    // Any other code is PortCls's, which refuses what it does not know.
    for (ULONG code : {kKsPropertyCode, ULONG(IOCTL_OSTREL_COMMAND + 4), ULONG(IOCTL_OSTREL_COMMAND ^ 0x10000)}) {
        // The three codes each differ from the control code in another way: a kernel streaming
        // code, the next function number (+4, since the method takes the two lowest bits), and the
        // same function under a device type with one bit flipped. The hook must compare the whole
        // code to let all of them through.
        io = rig.deviceControl(code, request(3), &reply);
        EXPECT_EQ(io.Status, STATUS_INVALID_DEVICE_REQUEST) << std::hex << code;
        // Offset 8 of the request is arg0, which request(3) leaves at 0. The reply is overwritten
        // by each call, so the 48000 of the first one cannot linger here.
        EXPECT_EQ(reply.u32(8), 0u) << std::hex << code;  // no rate written over the request
    }
}

TEST(AdapterHooks, ACancelledRemovalLeavesTheCardRunningWithItsConfigurationStoredOnce)
{
    LayerScope layer;
    AdapterRig rig;
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    OstrelCard* card = boundCard(rig.fdo());
    ASSERT_NE(card, nullptr);
    // Gives the card a changed setting to store.
    card->setExternalInGain(0, 500);
    // The start may have sent commands of its own, so only the difference from here on is counted.
    const uint64_t commands = rig.sim().stats().mcuCommands;
    EXPECT_EQ(rig.pnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(rig.sim().stats().mcuCommands - commands, 1u);  // one page write
    // Erased flash reads as 0xFF throughout, so any other content shows that the configuration
    // reached this page.
    EXPECT_NE(rig.sim().flashPage(0x618), std::vector<uint8_t>(4096, 0xFF));
    EXPECT_EQ(rig.pnp(IRP_MN_CANCEL_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(rig.sim().stats().mcuCommands - commands, 1u);
    // The same pointer as before the query: the card was neither detached nor built anew.
    EXPECT_EQ(boundCard(rig.fdo()), card);
    EXPECT_EQ(rig.subdevices().size(), 4u);
    Reply reply;
    EXPECT_EQ(rig.deviceControl(IOCTL_OSTREL_COMMAND, request(3), &reply).Status, STATUS_SUCCESS);
    EXPECT_EQ(reply.u32(8), 48000u);
}

TEST(AdapterHooks, AShutdownStoresTheConfigurationOnceAndTheNextStartReplaysIt)
{
    LayerScope layer;
    FlashFile flash{"adapter_shutdown"};
    sim::CardConfig config = k1Config();
    config.flashPath = flash.path();
    {
        AdapterRig rig{config};
        ASSERT_EQ(rig.start(), STATUS_SUCCESS);
        auto registered = nthost::io::shutdownDevices();
        // The device has to be on the system's shutdown list, or a real shutdown would never reach
        // the hook. After the shutdown request it must be off the list again.
        EXPECT_NE(std::find(registered.begin(), registered.end(), rig.fdo()), registered.end());
        boundCard(rig.fdo())->setExternalInGain(0, 500);
        const uint64_t commands = rig.sim().stats().mcuCommands;
        EXPECT_EQ(rig.shutdown(), STATUS_SUCCESS);
        EXPECT_EQ(rig.sim().stats().mcuCommands - commands, 1u);
        registered = nthost::io::shutdownDevices();
        EXPECT_EQ(std::find(registered.begin(), registered.end(), rig.fdo()), registered.end());
    }
    // The first rig is gone by now, so this is a new card that shares nothing with the old one but
    // the flash file.
    AdapterRig next{config};
    // Read before the start: without this value the 500 below could have been there from the
    // beginning instead of coming from the replay.
    EXPECT_EQ(next.sim().peek(sim::Bar::User, kAmpInPhysical0), 901u);  // the fresh card's factory state
    ASSERT_EQ(next.start(), STATUS_SUCCESS);
    EXPECT_EQ(next.sim().peek(sim::Bar::User, kAmpInPhysical0), 500u);
}

TEST(AdapterHooks, HooksWithoutACardDoNothingOfTheirOwn)
{
    LayerScope layer;
    AdapterRig rig;
    // The start fails but the device remains, which gives the hooks a device with no card bound to
    // it.
    ASSERT_EQ(rig.start(false), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(rig.shutdown(), STATUS_SUCCESS);
    EXPECT_EQ(rig.pnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(rig.pnp(IRP_MN_CANCEL_REMOVE_DEVICE), STATUS_SUCCESS);
    // The total can be compared with zero, because no card was ever initialised that could have
    // sent a command; a store from any of the three hooks would show.
    EXPECT_EQ(rig.sim().stats().mcuCommands, 0u);
    EXPECT_EQ(rig.remove(), STATUS_SUCCESS);
    expectNothingOfTheCardLeft(rig, "no card");
}

TEST(AdapterRemoval, EveryRemovalPathGivesTheCardBack)
{
    // Lists the requests sent ahead of the final remove. A surprise removal detaches the card
    // already, so the remove that follows must cope with a device that has none.
    struct Case {
        const char* what;
        std::vector<UCHAR> before;
    } cases[] = {
        {"remove", {}},
        {"query-remove, remove", {IRP_MN_QUERY_REMOVE_DEVICE}},
        {"surprise removal, remove", {IRP_MN_SURPRISE_REMOVAL}},
    };
    for (const Case& c : cases) {
        LayerScope layer;
        AdapterRig rig{k1Config(true)};
        ASSERT_EQ(rig.start(), STATUS_SUCCESS) << c.what;
        // Kept in a local because remove() clears the rig's own pointer.
        PDEVICE_OBJECT fdo = rig.fdo();
        for (UCHAR minor : c.before)
            EXPECT_EQ(rig.pnp(minor), STATUS_SUCCESS) << c.what;
        if (!c.before.empty() && c.before[0] == IRP_MN_SURPRISE_REMOVAL) {
            EXPECT_EQ(boundCard(fdo), nullptr) << c.what;  // detached at once
        }
        EXPECT_EQ(rig.remove(), STATUS_SUCCESS) << c.what;
        EXPECT_EQ(boundCard(fdo), nullptr) << c.what;
        // Exactly one destructor line for the card and one for its DMA block: 0 would mean a
        // leaked reference, 2 a second card. The log starts empty for each case.
        EXPECT_EQ(nthost::log::count("OstrelCard::~OstrelCard() : CALLED\n"), 1u) << c.what;
        EXPECT_EQ(nthost::log::count("PCIeXDMAIp::~PCIeXDMAIp() : CALLED\n"), 1u) << c.what;
        expectNothingOfTheCardLeft(rig, c.what);
    }
}

}  // namespace
