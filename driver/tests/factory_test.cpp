// The card factory: model selection, the placeholder for a device without
// resources, the start sequence and its log, aggregation and power
// management, destruction, and the resource list it reads.
#include <gtest/gtest.h>

#include "card_rig.h"
#include "common/error_log.h"
#include "control/virtual_card.h"
#include "nthost/dma.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "nthost/pool.h"
#include "common/card_binding.h"

using namespace rig;

namespace {

// These four model codes are known well enough to be named in the log, yet start() fails and the
// rig has no card afterwards.
TEST(CardFactory, ModelsThreeToSixAreNamedAndRefused)
{
    // Indexed by model - 3, so model 4 must be logged as OSTREL_K3.
    const char* names[] = {"OSTREL_K2", "OSTREL_K3", "OSTREL_K4", "OSTREL_K5"};
    for (unsigned model = 3; model <= 6; ++model) {
        // A new layer and rig for each model; the layer is declared first so that it outlives the
        // rig.
        LayerScope layer;
        sim::CardConfig c;
        c.modelCode = model;
        CardRig rig{c};
        EXPECT_EQ(rig.start(), STATUS_NOT_SUPPORTED) << model;
        char line[96];
        std::snprintf(line, sizeof line, "OstrelCardFactory::buildPhysicalCard() : Model 0x%x / %s is not yet supported",
                      model, names[model - 3]);
        EXPECT_TRUE(nthost::log::contains(line)) << line;
        EXPECT_EQ(rig.card(), nullptr);
    }
}

// Model 7 gives the same status as 3 to 6 but without the log line, so the named range ends at 6.
TEST(CardFactory, ModelSevenIsRefusedSilently)
{
    LayerScope layer;
    sim::CardConfig c;
    c.modelCode = 7;
    CardRig rig{c};
    EXPECT_EQ(rig.start(), STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(nthost::log::contains("is not yet supported"));
}

// Calls createCard() directly with an empty list instead of going through start(), and expects
// success with an object that offers power management but not the card interface.
TEST(CardFactory, DeviceWithoutResourcesGetsAPlaceholder)
{
    LayerScope layer;
    CardRig rig{k1Config()};
    PRESOURCELIST empty = nullptr;
    // Two null source lists are valid input and give a list with no entries.
    ASSERT_EQ(PcNewResourceList(&empty, nullptr, PagedPool, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(empty->NumberOfEntries(), 0u);
    PUNKNOWN object = nullptr;
    ASSERT_EQ(rig.factory()->createCard(rig.sim().bus().pdo(), rig.fdo(), empty, &object), STATUS_SUCCESS);
    empty->Release();
    EXPECT_TRUE(nthost::log::contains("[CreateVirtualCard]"));
    // The pool tag shows what was created: one live PVRD block now, none after the last release.
    EXPECT_EQ(nthost::pool::live("PVRD").blocks, 1u);

    PVOID itf = nullptr;
    // A caller that asks for the card interface is turned away here, so it cannot take the
    // placeholder for a usable card.
    EXPECT_EQ(object->QueryInterface(IID_IOstrelCard, &itf), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(object->QueryInterface(IID_IAdapterPowerManagement, &itf), STATUS_SUCCESS);
    auto power = static_cast<IAdapterPowerManagement*>(itf);
    POWER_STATE d3;
    d3.DeviceState = PowerDeviceD3;
    EXPECT_EQ(power->QueryPowerChangeState(d3), STATUS_SUCCESS);
    // Dropping the query's reference leaves the one from createCard(), so the Release() below is
    // the last and runs the destructor.
    power->Release();
    EXPECT_EQ(boundCard(rig.fdo()), nullptr);

    object->Release();
    EXPECT_EQ(nthost::pool::live("PVRD").blocks, 0u);
    EXPECT_TRUE(nthost::log::contains("VirtualCard::~VirtualCard(){"));
    EXPECT_TRUE(nthost::log::contains("} : DTOR CALLED"));
}

// Bus number and slot are given different values, 4 and 9, so a mix-up of the two properties would
// show in the log.
TEST(CardFactory, StartOfAK1LogsItsSteps)
{
    LayerScope layer;
    sim::CardConfig c = k1Config();
    c.busNumber = 4;
    c.slot = 9;
    CardRig rig{c};
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    EXPECT_TRUE(nthost::log::contains("DevicePropertyUINumber: 9\n"));
    EXPECT_TRUE(nthost::log::contains("DevicePropertyBusNumber: 4\n"));
    EXPECT_TRUE(nthost::log::contains("::OstrelCard::DelayedInit() : CALLED\n"));
    EXPECT_TRUE(nthost::log::contains("::OstrelCard::initializeStep(): current latencies: 16 periods - 20 buffers in each ring"));
    EXPECT_TRUE(nthost::log::contains("::OstrelK1Card::initializeStep() CARD set: {subId:OstrelK1:1, slot:9, build: 231}: DONE"));
    EXPECT_TRUE(nthost::log::contains("::PCIeXDMAIp::delayedInit(): XDMA PCIe{Payloads: 256B, Max Read Request: 512B}"));
    // The build here is 231, as the card line above shows; OldFirmwareIsLoggedAndUsed gets this
    // message with 212, so the limit lies between them.
    EXPECT_FALSE(nthost::log::contains("card firmware deprecated"));
    EXPECT_EQ(rig.card()->instanceNumber(), 1u);
    EXPECT_EQ(boundCard(rig.fdo()), rig.card());
    EXPECT_EQ(attachedCardCount(), 1);
    EXPECT_EQ(rig.card()->powerState(), ULONG(PowerDeviceD0));
    bool registered = false;
    for (PDEVICE_OBJECT d : nthost::io::shutdownDevices())
        registered |= d == rig.fdo();
    EXPECT_TRUE(registered);
    // 20 ring buffers a direction, 1536 bytes each, and the descriptor rings.
    EXPECT_EQ(nthost::dma::liveCommonBuffers(), 2u * 20 + 4);
}

// A deprecated build is a warning, not a refusal: start() succeeds and a command is still
// answered.
TEST(CardFactory, OldFirmwareIsLoggedAndUsed)
{
    LayerScope layer;
    sim::CardConfig c = k1Config();
    c.fpgaBuild = 212;
    CardRig rig{c};
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    EXPECT_TRUE(nthost::log::contains(
        "OstrelK1Card::initializeStep() : card firmware deprecated (not compatible with this driver version)"));
    EXPECT_EQ(rig.send(3).status, STATUS_SUCCESS);
}

// Numbers run separately for each model: a and b get 1 and 2, and m starts again at 1 although it
// is the third card started.
TEST(CardFactory, InstancesAreNumberedPerModel)
{
    LayerScope layer;
    sim::CardConfig second = k1Config();
    second.slot = 2;
    CardRig a{k1Config()}, b{second}, m{madiConfig()};
    ASSERT_EQ(a.start(), STATUS_SUCCESS);
    ASSERT_EQ(b.start(), STATUS_SUCCESS);
    ASSERT_EQ(m.start(), STATUS_SUCCESS);
    EXPECT_EQ(a.card()->instanceNumber(), 1u);
    EXPECT_EQ(b.card()->instanceNumber(), 2u);
    EXPECT_EQ(m.card()->instanceNumber(), 1u);
    EXPECT_EQ(attachedCardCount(), 3);
    // Each device finds its own card.
    EXPECT_EQ(boundCard(a.fdo()), a.card());
    EXPECT_EQ(boundCard(b.fdo()), b.card());
    EXPECT_EQ(boundCard(m.fdo()), m.card());
}

// Separates unbinding from destruction: remove() ends the device's link to the card at once, while
// the object itself lasts until the final Release().
TEST(CardFactory, ReleaseOfTheLastReferenceTearsTheCardDown)
{
    LayerScope layer;
    // Taken before the rig exists and compared after the inner scope has destroyed it, so a block
    // with this tag left behind by the test shows up.
    const size_t liveFactoryTag = nthost::pool::live("OSFY").blocks;
    {
        CardRig rig{k1Config(true)};
        ASSERT_EQ(rig.start(), STATUS_SUCCESS);
        // An extra reference keeps the card after the adapter lets go.
        rig.unknown()->AddRef();
        // Both pointers are fetched before remove(); kept stands for the extra reference, while
        // card is only borrowed and must not be used after kept->Release().
        PUNKNOWN kept = rig.unknown();
        OstrelCard* card = rig.card();
        rig.remove();
        EXPECT_EQ(boundCard(rig.fdo()), nullptr);
        EXPECT_FALSE(nthost::log::contains("OstrelCard::~OstrelCard() : CALLED"));
        EXPECT_EQ(card->samplingRate(), 48000u);
        kept->Release();
        EXPECT_TRUE(nthost::log::contains("::OstrelCard::~OstrelCard() : CALLED\n"));
        EXPECT_TRUE(nthost::log::contains("::PCIeXDMAIp::~PCIeXDMAIp() : CALLED\n"));
        EXPECT_EQ(attachedCardCount(), 0);
    }
    EXPECT_EQ(nthost::pool::live("OSFY").blocks, liveFactoryTag);
    EXPECT_EQ(nthost::dma::liveCommonBuffers(), 0u);
    EXPECT_EQ(nthost::dma::liveAdapters(), 0u);
}

// Follows the COM identity rule: whichever interface is asked, a query for IID_IUnknown gives the
// same pointer.
TEST(CardFactory, CardAnswersItsInterfacesThroughOneUnknown)
{
    LayerScope layer;
    CardRig rig{k1Config()};
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    PVOID itf = nullptr;
    ASSERT_EQ(rig.unknown()->QueryInterface(IID_IAdapterPowerManagement, &itf), STATUS_SUCCESS);
    auto power = static_cast<IAdapterPowerManagement*>(itf);
    PVOID back = nullptr;
    ASSERT_EQ(power->QueryInterface(IID_IOstrelCard, &back), STATUS_SUCCESS);
    // Both sides are compared as IOstrelCard pointers, because in a class with several bases the
    // same object can have a different address for each.
    EXPECT_EQ(static_cast<IOstrelCard*>(back), static_cast<IOstrelCard*>(rig.card()));
    PVOID unknown = nullptr;
    ASSERT_EQ(power->QueryInterface(IID_IUnknown, &unknown), STATUS_SUCCESS);
    EXPECT_EQ(unknown, rig.unknown());
    static_cast<IUnknown*>(unknown)->Release();
    static_cast<IOstrelCard*>(back)->Release();

    // The states bracket the valid range: 1 is D0 and 4 is D3, while 0 and 5 lie just outside it.
    struct Case {
        ULONG state;
        NTSTATUS query;
    } cases[] = {{0, STATUS_NOT_IMPLEMENTED}, {1, STATUS_SUCCESS}, {4, STATUS_SUCCESS}, {5, STATUS_NOT_IMPLEMENTED}};
    for (const Case& c : cases) {
        POWER_STATE s;
        s.DeviceState = DEVICE_POWER_STATE(c.state);
        EXPECT_EQ(power->QueryPowerChangeState(s), c.query) << c.state;
    }
    POWER_STATE s;
    s.DeviceState = PowerDeviceD3;
    power->PowerChangeState(s);
    EXPECT_EQ(rig.card()->powerState(), 4u);
    // State 5 is out of range, so the request changes nothing and the stored state remains 4,
    // which is D3.
    s.DeviceState = DEVICE_POWER_STATE(5);
    power->PowerChangeState(s);
    EXPECT_EQ(rig.card()->powerState(), 4u);
    EXPECT_EQ(power->QueryDeviceCapabilities(nullptr), STATUS_SUCCESS);
    power->Release();
}

TEST(CardFactory, K1DescribesTwoStereoPairs)
{
    LayerScope layer;
    CardRig rig{k1Config()};
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    OstrelCard* card = rig.card();
    ASSERT_EQ(card->endpointPairCount(), 2u);
    for (ULONG i = 0; i < 2; ++i) {
        const EndpointPairDesc* d = card->endpointPairDesc(i);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::u16string(d->waveName), i ? u"Wave2" : u"Wave1");
        EXPECT_EQ(std::u16string(d->topologyName), i ? u"Topology2" : u"Topology1");
        EXPECT_EQ(d->endpointIndex, i);
        EXPECT_EQ(d->channelCount, 2);
    }
    // 2 equals the pair count, so it is the first index past the end.
    EXPECT_EQ(card->endpointPairDesc(2), nullptr);
    EXPECT_EQ(card->ringBufferBytes(), 1536u);
    DEVICE_DESCRIPTION dma = {};
    ASSERT_EQ(card->dmaConfigCopy(&dma), STATUS_SUCCESS);
    // 1536 + 40 * 1664 = 68096: one ring buffer length plus, for 2 directions of 20 buffers, a
    // buffer and 128 bytes more each.
    EXPECT_EQ(dma.MaximumLength, 1536u + 2 * 20 * (1536 + 128));
    EXPECT_TRUE(dma.Master && dma.ScatterGather && dma.Dma64BitAddresses);
    EXPECT_EQ(dma.DmaAddressWidth, 64u);
    EXPECT_EQ(card->dmaConfigCopy(nullptr), STATUS_INVALID_PARAMETER);
    CardClockRegister clock = {};
    ASSERT_EQ(card->clockRegisterInfo(&clock), STATUS_SUCCESS);
    EXPECT_EQ(clock.address, card->mcu().clockRegisterAddress());
    EXPECT_EQ(clock.width, 32u);
}

TEST(PortClsResourceList, FindsEntriesByTypeOnBothSides)
{
    LayerScope layer;
    sim::Card card{k1Config()};
    PRESOURCELIST list = nullptr;
    ASSERT_EQ(PcNewResourceList(&list, nullptr, PagedPool, card.bus().translatedResources(), card.bus().rawResources()),
              STATUS_SUCCESS);
    EXPECT_EQ(list->NumberOfEntries(), 3u);
    EXPECT_EQ(list->NumberOfEntriesOfType(CmResourceTypeMemory), 2u);
    EXPECT_EQ(list->NumberOfEntriesOfType(CmResourceTypeInterrupt), 1u);
    EXPECT_EQ(list->NumberOfEntriesOfType(CmResourceTypePort), 0u);
    // Indices count from 0 within one type, so 1 is the second memory range and 2, tried below,
    // finds nothing.
    PCM_PARTIAL_RESOURCE_DESCRIPTOR xdma = list->FindTranslatedEntry(CmResourceTypeMemory, 1);
    ASSERT_NE(xdma, nullptr);
    EXPECT_EQ(uint64_t(xdma->u.Memory.Start.QuadPart), card.barBase(sim::Bar::Xdma));
    EXPECT_EQ(xdma->u.Memory.Length, 0x10000u);
    EXPECT_NE(list->FindUntranslatedEntry(CmResourceTypeMemory, 1), nullptr);
    EXPECT_EQ(list->FindTranslatedEntry(CmResourceTypeMemory, 2), nullptr);
    PCM_PARTIAL_RESOURCE_DESCRIPTOR msi = list->FindTranslatedEntry(CmResourceTypeInterrupt, 0);
    ASSERT_NE(msi, nullptr);
    EXPECT_TRUE(msi->Flags & CM_RESOURCE_INTERRUPT_MESSAGE);
    // A full list has no room for more.
    EXPECT_EQ(list->AddEntry(msi, msi), STATUS_INSUFFICIENT_RESOURCES);

    PRESOURCELIST sub = nullptr;
    // The sublist has room for 2 entries but starts empty; entries are copied in one by one from
    // the parent.
    ASSERT_EQ(PcNewResourceSublist(&sub, nullptr, PagedPool, list, 2), STATUS_SUCCESS);
    EXPECT_EQ(sub->AddEntryFromParent(list, CmResourceTypeMemory, 0), STATUS_SUCCESS);
    EXPECT_EQ(sub->NumberOfEntriesOfType(CmResourceTypeMemory), 1u);
    EXPECT_EQ(uint64_t(sub->FindTranslatedEntry(CmResourceTypeMemory, 0)->u.Memory.Start.QuadPart),
              card.barBase(sim::Bar::User));
    sub->Release();
    list->Release();
    EXPECT_EQ(nthost::pool::live("PcRl").blocks, 0u);
}

}  // namespace

namespace {

TEST(CardFactory, ASystemWithoutWdm6RefusesTheCardAndSaysSoInTheErrorLog)
{
    LayerScope layer;
    // Emptied first because the check below compares the whole log with a single code, so an entry
    // from an earlier test would fail it.
    nthost::io::clearErrorLog();
    nthost::io::setSystemVersion(NTDDI_WS03);
    CardRig rig{k1Config()};
    NTSTATUS status = rig.start();
    // The version is shared by the whole test process, so it is put back right after start() and
    // before the checks.
    nthost::io::setSystemVersion(NTDDI_WIN10);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(nthost::io::errorLogCodes(), std::vector<NTSTATUS>{NTSTATUS(kErrorLogOldSystem)});
    EXPECT_EQ(boundCard(rig.fdo()), nullptr);
}

}  // namespace
