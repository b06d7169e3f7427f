// Flash transfers of commands 5 and 6: the write key, page-crossing writes
// that keep the rest of their pages, reads, failures in the middle, and the
// guard value as a driver setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "card_rig.h"
#include "control/flash_guard.h"
#include "nthost/io.h"
#include "nthost/log.h"

using namespace rig;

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
        return k1.send(request(5, address, ULONG(data.size()), 0, ULONG64(ULONG_PTR(data.data()))));
    }
    Reply read(ULONG address, std::vector<uint8_t>& into)
    {
        return k1.send(request(6, address, ULONG(into.size()), 0, ULONG64(ULONG_PTR(into.data()))));
    }
    std::vector<uint8_t> page(uint32_t number) { return k1.sim().flashPage(number); }
};

TEST_F(Flash, ProtectedWriteNeedsOneKeyPerWrite)
{
    auto production = pattern(7, 0x40);
    const auto before = page(0x628);
    EXPECT_EQ(write(0x628000, production).status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(k1.send(25, kTestGuard ^ 1).status, STATUS_SUCCESS);
    EXPECT_EQ(write(0x628000, production).status, STATUS_MEDIA_WRITE_PROTECTED);
    // The built-in default is not the configured guard.
    k1.send(25, kDefaultFlashGuard);
    EXPECT_EQ(write(0x628000, production).status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(page(0x628), before);

    ASSERT_EQ(k1.send(25, kTestGuard).status, STATUS_SUCCESS);
    Reply r = write(0x628000, production);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 0u);
    EXPECT_EQ(r.u32(12), 7u);
    EXPECT_TRUE(r.zeroOutside(8, 16));
    auto after = page(0x628);
    EXPECT_TRUE(std::equal(production.begin(), production.end(), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 7, before.end(), after.begin() + 7));

    // The key was used up.
    auto again = pattern(7, 0x90);
    EXPECT_EQ(write(0x628000, again).status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(page(0x628), after);
}

TEST_F(Flash, ProtectionCoversTheLowAreaAndTheProductionRange)
{
    struct Case {
        ULONG address;
        bool protectedArea;
    } cases[] = {{0x000000, true},  {0x3FFFFF, true},  {0x400000, false}, {0x618000, false},
                 {0x627FFF, false}, {0x628000, true},  {0x7FF000, true}};
    for (const Case& c : cases) {
        auto data = pattern(1, 0x11);
        EXPECT_EQ(write(c.address, data).status, c.protectedArea ? STATUS_MEDIA_WRITE_PROTECTED : STATUS_SUCCESS)
            << std::hex << c.address;
        k1.send(25, kTestGuard);
        EXPECT_EQ(write(c.address, data).status, STATUS_SUCCESS) << std::hex << c.address;
        // A free write leaves the key for the next protected one.
        if (!c.protectedArea)
            k1.send(25, 0);
    }
}

TEST_F(Flash, WriteRunningIntoTheProductionPageNeedsTheKey)
{
    const auto before = page(0x628);
    auto data = pattern(32, 0x5E);
    EXPECT_EQ(write(0x627FF0, data).status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(page(0x628), before);
    auto endsBelow = pattern(16, 0x5E);
    EXPECT_EQ(write(0x627FF0, endsBelow).status, STATUS_SUCCESS);
    k1.send(25, kTestGuard);
    EXPECT_EQ(write(0x627FF0, data).status, STATUS_SUCCESS);
    auto after = page(0x628);
    EXPECT_TRUE(std::equal(data.begin() + 16, data.end(), after.begin()));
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

    auto p400 = page(0x400), p401 = page(0x401);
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
    Reply r = k1.send(request(5, 0x400000, 0, 0, ULONG64(ULONG_PTR(&byte))));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(12), 0u);
    EXPECT_EQ(k1.sim().stats().mcuCommands, commands);
}

TEST_F(Flash, ReadReturnsTheBytesOfThePage)
{
    auto config = pattern(4096, 9);
    k1.sim().programFlashPage(0x618, config);
    std::vector<uint8_t> five(5);
    Reply r = read(0x618013, five);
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
    auto old401 = page(0x401);
    sim::FlashFault fault;
    fault.kind = sim::FlashFault::Kind::Fail;
    fault.page = 0x401;
    k1.sim().setFlashFault(fault);
    auto data = pattern(2 * 4096, 0x21);
    Reply r = write(0x400000, data);
    EXPECT_EQ(r.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(r.information, 0u);
    auto p400 = page(0x400);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4096, p400.begin()));
    EXPECT_EQ(page(0x401), old401);

    k1.sim().setMcuFault(sim::McuFault::Fail, 0x30, 1);
    std::vector<uint8_t> into(8);
    EXPECT_EQ(read(0x400000, into).status, STATUS_UNSUCCESSFUL);
}

TEST_F(Flash, TheGuardValueIsNeverLogged)
{
    k1.send(25, kTestGuard);
    auto data = pattern(7, 1);
    ASSERT_EQ(write(0x628000, data).status, STATUS_SUCCESS);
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
    ASSERT_EQ(k1.send(25, kDefaultFlashGuard).status, STATUS_SUCCESS);
    auto data = pattern(7, 3);
    EXPECT_EQ(k1.send(request(5, 0x628000, 7, 0, ULONG64(ULONG_PTR(data.data())))).status, STATUS_SUCCESS);
}

}  // namespace
