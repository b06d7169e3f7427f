// Flash transfers of commands 5 and 6: the write key, ranges outside the
// flash, page-crossing writes that keep the rest of their pages, reads,
// failures in the middle, and the guard value as a driver setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "card_rig.h"
#include "control/flash_guard.h"
#include "nthost/io.h"
#include "nthost/log.h"

using namespace rig;
using namespace ostrel;

namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + 7 * i);
    return v;
}

class Flash : public ::testing::Test {
protected:
    LayerScope layer;
    CardRig k1{k1Config()};
    void SetUp() override { ASSERT_EQ(k1.start(), STATUS_SUCCESS); }

    Reply write(ULONG address, std::vector<uint8_t>& data)
    {
        return k1.send(request(CmdWriteFlash, address, ULONG(data.size()), 0, ULONG64(ULONG_PTR(data.data()))));
    }
    Reply read(ULONG address, std::vector<uint8_t>& into)
    {
        return k1.send(request(CmdReadFlash, address, ULONG(into.size()), 0, ULONG64(ULONG_PTR(into.data()))));
    }
    Reply setKey(ULONG key) { return k1.send(CmdSetFlashWriteKey, key); }
    // The page that holds a flash address.
    std::vector<uint8_t> page(uint32_t address) { return k1.sim().flashPage(address / kFlashPageSize); }
};

TEST_F(Flash, ProtectedWriteNeedsOneKeyPerWrite)
{
    auto production = pattern(7, 0x40);
    const auto before = page(kProductionPage);
    EXPECT_EQ(write(kProductionPage, production).status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(setKey(kTestGuard ^ 1).status, STATUS_SUCCESS);
    EXPECT_EQ(write(kProductionPage, production).status, STATUS_MEDIA_WRITE_PROTECTED);
    // The built-in default is not the configured guard.
    setKey(kDefaultFlashGuard);
    EXPECT_EQ(write(kProductionPage, production).status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(page(kProductionPage), before);

    ASSERT_EQ(setKey(kTestGuard).status, STATUS_SUCCESS);
    Reply r = write(kProductionPage, production);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 0u);
    EXPECT_EQ(r.u32(12), 7u);
    EXPECT_TRUE(r.zeroOutside(8, 16));
    auto after = page(kProductionPage);
    EXPECT_TRUE(std::equal(production.begin(), production.end(), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 7, before.end(), after.begin() + 7));

    // The key was used up.
    auto again = pattern(7, 0x90);
    EXPECT_EQ(write(kProductionPage, again).status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(page(kProductionPage), after);
}

// The low area, the start-up configuration page (written by the driver
// itself, never by a requester) and the production range up to the end.
TEST_F(Flash, ProtectionCoversTheLowAreaTheConfigurationPageAndTheProductionRange)
{
    struct Case {
        ULONG address;
        bool protectedArea;
    } cases[] = {
        {0x000000, true},
        {kFirmwareAreaStart - 1, true},
        {kFirmwareAreaStart, false},
        {kStartupConfigPage - 1, false},
        {kStartupConfigPage, true},
        {kStartupConfigPage + kFlashPageSize - 1, true},
        {kStartupConfigPage + kFlashPageSize, false},
        {kProductionPage - 1, false},
        {kProductionPage, true},
        {kProtectedAreaEnd - kFlashPageSize, true},
        {kFlashSize - 1, true},
    };
    for (const Case& c : cases) {
        auto data = pattern(1, 0x11);
        EXPECT_EQ(write(c.address, data).status, c.protectedArea ? STATUS_MEDIA_WRITE_PROTECTED : STATUS_SUCCESS)
            << std::hex << c.address;
        setKey(kTestGuard);
        EXPECT_EQ(write(c.address, data).status, STATUS_SUCCESS) << std::hex << c.address;
        // A free write leaves the key for the next protected one.
        if (!c.protectedArea)
            setKey(0);
    }
}

TEST_F(Flash, WriteRunningIntoAProtectedPageNeedsTheKey)
{
    for (ULONG protectedPage : {kStartupConfigPage, kProductionPage}) {
        SCOPED_TRACE(protectedPage);
        const auto before = page(protectedPage);
        const auto pageBelow = page(protectedPage - 1);
        auto data = pattern(32, 0x5E);
        EXPECT_EQ(write(protectedPage - 16, data).status, STATUS_MEDIA_WRITE_PROTECTED);
        EXPECT_EQ(page(protectedPage), before);
        EXPECT_EQ(page(protectedPage - 1), pageBelow);
        auto endsBelow = pattern(16, 0x5E);
        EXPECT_EQ(write(protectedPage - 16, endsBelow).status, STATUS_SUCCESS);
        setKey(kTestGuard);
        EXPECT_EQ(write(protectedPage - 16, data).status, STATUS_SUCCESS);
        auto after = page(protectedPage);
        EXPECT_TRUE(std::equal(data.begin() + 16, data.end(), after.begin()));
    }
}

// A firmware image is written in 4 KB chunks from the start of its area: the
// last chunk that fits ends below the configuration page, and a chunk of an
// image too large for the area cannot reach that page without the key.
TEST_F(Flash, FirmwareChunksCannotRunIntoTheConfigurationPage)
{
    k1.card()->storeCurrentAudioConfig();
    const auto config = page(kStartupConfigPage);
    auto chunk = pattern(kFlashPageSize, 0x3E);  // begins with the production-data marker
    const ULONG lastChunk = kFirmwareAreaStart + kFirmwareAreaSize - kFlashPageSize;
    EXPECT_EQ(write(lastChunk, chunk).status, STATUS_SUCCESS);
    EXPECT_EQ(page(lastChunk), chunk);
    for (ULONG address : {lastChunk + kFlashPageSize, lastChunk + 1, kFirmwareAreaStart + kFirmwareAreaSize})
        EXPECT_EQ(write(address, chunk).status, STATUS_MEDIA_WRITE_PROTECTED) << std::hex << address;
    EXPECT_EQ(page(kStartupConfigPage), config);
    EXPECT_EQ(page(lastChunk), chunk);
}

// The page commands keep 16 bits of the page number, so an address beyond
// the flash would land on a page inside it (0x10628000 on the production
// page, 0x10000000 on page 0). Such ranges, and ranges running past the end
// or wrapping around 32 bits, are refused before anything is read or
// written, the key included.
TEST_F(Flash, RangesOutsideTheFlashAreRefusedBeforeAnythingHappens)
{
    struct Case {
        ULONG address, length;
    } cases[] = {
        {0x10000000 + kProductionPage, 7}, {0x10000000, 16},          {kFlashSize - 16, 32},
        {kFlashSize, 1},                   {0xFFFFF000, 0x2000},      {0xFFFFFFFF, 1},
        {kFlashSize - kFlashPageSize, 2 * kFlashPageSize}, {0x10000000 + kStartupConfigPage, kFlashPageSize},
    };
    const auto low = page(0), config = page(kStartupConfigPage), production = page(kProductionPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << "+" << c.length);
        std::vector<uint8_t> data = pattern(c.length, 0x3E);
        const ULONG64 buffer = ULONG64(ULONG_PTR(data.data()));
        const uint64_t commands = k1.sim().stats().mcuCommands;
        for (bool keyed : {false, true}) {
            if (keyed)
                setKey(kTestGuard);
            Reply r = k1.send(request(CmdWriteFlash, c.address, c.length, 0, buffer));
            EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
            EXPECT_EQ(r.information, 0u);
        }
        const std::vector<uint8_t> sent = data;
        Reply r = k1.send(request(CmdReadFlash, c.address, c.length, 0, buffer));
        EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(data, sent);
        EXPECT_EQ(k1.sim().stats().mcuCommands, commands);
        // The refused write did not use the key up.
        auto serial = pattern(7, 0x40);
        EXPECT_EQ(write(kProductionPage, serial).status, STATUS_SUCCESS);
        k1.sim().programFlashPage(kProductionPage / kFlashPageSize, production);
    }
    EXPECT_EQ(page(0), low);
    EXPECT_EQ(page(kStartupConfigPage), config);
    EXPECT_EQ(page(kProductionPage), production);
}

// The same rule inside the driver: the card's transfers and the
// microcontroller's page commands refuse an address beyond the flash.
TEST_F(Flash, InternalPathsRefuseAddressesBeyondTheFlash)
{
    const auto production = page(kProductionPage);
    const uint64_t commands = k1.sim().stats().mcuCommands;
    std::vector<uint8_t> bytes(16, 0x3E);
    ULONG moved = 0;
    const ULONG beyond = 0x10000000 + kProductionPage;
    EXPECT_EQ(k1.card()->writeFlash(beyond, 16, &moved, bytes.data(), FALSE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.card()->readFlash(beyond, 16, &moved, bytes.data(), FALSE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.card()->mcu().writeFlashPage(beyond, 16, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.card()->mcu().readFlashPage(beyond, 16, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.card()->mcu().readFlashPage(kFlashSize - 16, 32, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.sim().stats().mcuCommands, commands);
    EXPECT_EQ(page(kProductionPage), production);
    EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0x3E));
}

// An unkeyed write of a page that starts like production data (0x3E) into
// the configuration page, then a restart without a store: the start-up
// repair must find nothing to copy over the production page.
TEST(FlashRestart, RequesterCannotPlantProductionDataInTheConfigurationPage)
{
    LayerScope layer;
    FlashFile flash{"planted_config"};
    sim::CardConfig config = k1Config();
    config.flashPath = flash.path();
    config.serialNumber = 0x1122334455;
    std::vector<uint8_t> production;
    {
        CardRig first{config};
        ASSERT_EQ(first.start(), STATUS_SUCCESS);
        production = first.sim().flashPage(kProductionPage / kFlashPageSize);
        std::vector<uint8_t> planted(kFlashPageSize, 0);
        const char text[] = ">9999999999";
        std::memcpy(planted.data(), text, sizeof text - 1);
        Reply r = first.send(
            request(CmdWriteFlash, kStartupConfigPage, kFlashPageSize, 0, ULONG64(ULONG_PTR(planted.data()))));
        EXPECT_EQ(r.status, STATUS_MEDIA_WRITE_PROTECTED);
    }  // removed without a store
    CardRig second{config};
    ASSERT_EQ(second.start(), STATUS_SUCCESS);
    EXPECT_EQ(second.sim().flashPage(kProductionPage / kFlashPageSize), production);
    EXPECT_EQ(second.send(CmdGetSerialNumber).u64(8), 0x1122334455ull);
    EXPECT_FALSE(nthost::log::contains("DEFECT #3186"));
}

TEST_F(Flash, WriteAcrossPagesKeepsTheirOtherBytes)
{
    auto old400 = pattern(4096, 1), old401 = pattern(4096, 2);
    k1.sim().programFlashPage(0x400, old400);
    k1.sim().programFlashPage(0x401, old401);
    auto data = pattern(10, 0xC0);
    Reply r = write(0x400FFA, data);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(12), 10u);

    auto p400 = page(0x400000), p401 = page(0x401000);
    EXPECT_TRUE(std::equal(old400.begin(), old400.begin() + 0xFFA, p400.begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 6, p400.begin() + 0xFFA));
    EXPECT_TRUE(std::equal(data.begin() + 6, data.end(), p401.begin()));
    EXPECT_TRUE(std::equal(old401.begin() + 4, old401.end(), p401.begin() + 4));
}

TEST_F(Flash, WholePagesAndUnalignedRuns)
{
    auto big = pattern(3 * 4096 + 123, 0x33);
    Reply r = write(0x401000, big);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(12), big.size());
    std::vector<uint8_t> back(big.size());
    r = read(0x401000, back);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(12), big.size());
    EXPECT_EQ(back, big);

    auto odd = pattern(5, 0x77);
    ASSERT_EQ(write(0x402001, odd).status, STATUS_SUCCESS);
    std::vector<uint8_t> window(9);
    ASSERT_EQ(read(0x402000, window).status, STATUS_SUCCESS);
    EXPECT_EQ(window[0], big[4096]);
    EXPECT_TRUE(std::equal(odd.begin(), odd.end(), window.begin() + 1));
    EXPECT_EQ(window[6], big[4096 + 6]);
}

TEST_F(Flash, ZeroLengthWriteSucceedsAndWritesNothing)
{
    const uint64_t commands = k1.sim().stats().mcuCommands;
    std::vector<uint8_t> none;
    uint8_t byte = 0;
    Reply r = k1.send(request(CmdWriteFlash, kFirmwareAreaStart, 0, 0, ULONG64(ULONG_PTR(&byte))));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(12), 0u);
    EXPECT_EQ(k1.sim().stats().mcuCommands, commands);
}

TEST_F(Flash, ReadReturnsTheBytesOfThePage)
{
    auto config = pattern(4096, 9);
    k1.sim().programFlashPage(kStartupConfigPage / kFlashPageSize, config);
    std::vector<uint8_t> five(5);
    Reply r = read(kStartupConfigPage + 0x13, five);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 0u);
    EXPECT_EQ(r.u32(12), 5u);
    EXPECT_EQ(r.u64(16), ULONG64(ULONG_PTR(five.data())));
    EXPECT_TRUE(r.zeroOutside(8, 24));
    EXPECT_TRUE(std::equal(five.begin(), five.end(), config.begin() + 19));
}

TEST_F(Flash, ErasedFlashReadsOnes)
{
    std::vector<uint8_t> bytes(16, 0);
    ASSERT_EQ(read(0x500000, bytes).status, STATUS_SUCCESS);
    EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0xFF));
}

TEST_F(Flash, MicrocontrollerFailureStopsAtThePage)
{
    auto old401 = page(0x401000);
    sim::FlashFault fault;
    fault.kind = sim::FlashFault::Kind::Fail;
    fault.page = 0x401;
    k1.sim().setFlashFault(fault);
    auto data = pattern(2 * 4096, 0x21);
    Reply r = write(0x400000, data);
    EXPECT_EQ(r.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(r.information, 0u);
    auto p400 = page(0x400000);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, p400.begin()));
    EXPECT_EQ(page(0x401000), old401);

    k1.sim().setMcuFault(sim::McuFault::Fail, 0x30, 1);
    std::vector<uint8_t> into(8);
    EXPECT_EQ(read(0x400000, into).status, STATUS_UNSUCCESSFUL);
}

TEST_F(Flash, TheGuardValueIsNeverLogged)
{
    setKey(kTestGuard);
    auto data = pattern(7, 1);
    ASSERT_EQ(write(kProductionPage, data).status, STATUS_SUCCESS);
    std::string text = nthost::log::text();
    std::transform(text.begin(), text.end(), text.begin(), ::tolower);
    EXPECT_EQ(text.find("5a17c0de"), std::string::npos);
    EXPECT_EQ(text.find(std::to_string(kTestGuard)), std::string::npos);
}

TEST(FlashGuard, IsReadFromTheDriverParameters)
{
    LayerScope layer;
    nthost::registry::clear();
    UNICODE_STRING path = serviceKeyPath();
    EXPECT_EQ(queryFlashGuard(&path), kDefaultFlashGuard);

    const std::u16string parameters = std::u16string(kServiceKey) + u"\\Parameters";
    nthost::registry::setDword(parameters, u"FlashWriteGuard", 0x600DF00D);
    EXPECT_EQ(queryFlashGuard(&path), 0x600DF00Du);

    // A value of the wrong type is no setting.
    nthost::registry::setString(parameters, u"FlashWriteGuard", u"0x600DF00D");
    EXPECT_EQ(queryFlashGuard(&path), kDefaultFlashGuard);
    nthost::registry::clear();
}

TEST(FlashGuard, FactoryWithTheDefaultAcceptsTheDefaultKey)
{
    LayerScope layer;
    CardRig k1{k1Config(), kDefaultFlashGuard};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    ASSERT_EQ(k1.send(CmdSetFlashWriteKey, kDefaultFlashGuard).status, STATUS_SUCCESS);
    auto data = pattern(7, 3);
    EXPECT_EQ(k1.send(request(CmdWriteFlash, kProductionPage, 7, 0, ULONG64(ULONG_PTR(data.data())))).status,
              STATUS_SUCCESS);
}

}  // namespace
