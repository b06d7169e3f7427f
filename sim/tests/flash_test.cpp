// The flash: a fresh card's content, persistence across card objects on the
// same file, and page-write faults, all through the microcontroller.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "card_fixture.h"

namespace simtest {
namespace {

constexpr int64_t kUs = 1000;

class FlashTest : public CardTest {
protected:
    void TearDown() override
    {
        CardTest::TearDown();
        for (const std::string& p : files_)
            std::remove(p.c_str());
    }

    std::string file(const std::string& name)
    {
        files_.push_back(tempPath(name));
        std::remove(files_.back().c_str());
        return files_.back();
    }

    // One microcontroller command, waited for; returns {status, failure}.
    std::pair<uint32_t, uint32_t> command(uint32_t word)
    {
        regs->user(reg::kMcu + reg::kMcuStatus, 0xFFFFFFFF);
        regs->user(reg::kMcu + reg::kMcuCommand, word);
        for (int i = 0; i < 400 && (regs->user(reg::kMcu + reg::kMcuStatus) == 0xFFFFFFFF ||
                                    (regs->user(reg::kMcu + reg::kMcuStatus) & 2));
             ++i)
            wait(100 * kUs);
        return {regs->user(reg::kMcu + reg::kMcuStatus), regs->user(reg::kMcu + reg::kMcuFailure)};
    }

    void fillExchange(uint32_t firstWord)
    {
        for (uint32_t i = 0; i < 1024; ++i)
            regs->user(reg::kExchange + 4 * i, firstWord + i);
    }

    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static bool exists(const std::string& path)
    {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    static uint64_t serialIn(const std::string& fileBytes)
    {
        uint64_t s = 0;
        for (int i = 0; i < 5; ++i)
            s = s << 8 | uint8_t(fileBytes[size_t(0x628) * 4096 + i]);
        return s;
    }

    std::vector<std::string> files_;
};

TEST_F(FlashTest, FreshCardHoldsItsProductionPageAndNothingElse)
{
    sim::CardConfig cfg;
    cfg.serialNumber = 0x0123456789;
    cfg.productionByteA = 0x5A;
    cfg.productionByteB = 0xA5;
    makeCard(cfg);
    EXPECT_EQ(card->flashPages(), 2048u);
    std::vector<uint8_t> prod = card->flashPage(0x628);
    const uint8_t head[7] = {0x01, 0x23, 0x45, 0x67, 0x89, 0x5A, 0xA5};
    EXPECT_TRUE(std::equal(head, head + 7, prod.begin()));
    EXPECT_TRUE(std::all_of(prod.begin() + 7, prod.end(), [](uint8_t b) { return b == 0xFF; }));
    for (uint32_t page : {0x000u, 0x3FFu, 0x400u, 0x618u, 0x7FFu}) {
        std::vector<uint8_t> p = card->flashPage(page);
        EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0xFF; })) << page;
    }
}

TEST_F(FlashTest, CardsInOtherSlotsGetOtherSerials)
{
    auto serialOf = [](const sim::Card& c) {
        std::vector<uint8_t> p = c.flashPage(0x628);
        uint64_t s = 0;
        for (int i = 0; i < 5; ++i)
            s = s << 8 | p[i];
        return s;
    };
    sim::CardConfig a, b;
    a.slot = 1;
    b.slot = 2;
    sim::Card first(a), second(b);
    EXPECT_NE(serialOf(first) % 100000, serialOf(second) % 100000);
    EXPECT_LT(serialOf(first), 1ull << 40);
}

TEST_F(FlashTest, PagesSurviveTheCardObject)
{
    sim::CardConfig cfg;
    cfg.flashPath = file("persist.flash");
    cfg.serialNumber = 777;
    makeCard(cfg);
    fillExchange(0x61800000);
    ASSERT_EQ(command(0x618u << 8 | 0x0A).first, 0x0A00u);

    cfg.serialNumber = 999;  // a later card on the same file keeps the factory data it finds
    makeCard(cfg);
    fillExchange(0);
    ASSERT_EQ(command(0x618u << 8 | 0x10).first, 0x1000u);
    EXPECT_EQ(regs->user(reg::kExchange), 0x61800000u);
    EXPECT_EQ(regs->user(reg::kExchange + 4092), 0x618003FFu);
    EXPECT_EQ(card->flashPage(0x628)[4], 777 & 0xFF);
}

TEST_F(FlashTest, FailingPageWriteKeepsThePage)
{
    card->setFlashFault({sim::FlashFault::Kind::Fail, 0x401, 1, 0x55});
    fillExchange(0x11110000);
    EXPECT_EQ(command(0x400u << 8 | 0x0A), std::make_pair(0x0A00u, 0u));  // another page: not hit
    auto failed = command(0x401u << 8 | 0x0A);
    EXPECT_EQ(failed, std::make_pair(0x0A01u, 0x55u));
    EXPECT_EQ(card->flashPage(0x401)[0], 0xFF);
    EXPECT_EQ(command(0x401u << 8 | 0x0A).first, 0x0A00u);  // one write only
    EXPECT_EQ(card->flashPage(0x401)[0], 0x00);
}

TEST_F(FlashTest, TornPageWriteKeepsItsFirstBytes)
{
    struct Case {
        bool report;
        uint32_t status;
    };
    for (Case c : {Case{false, 0x0A00}, Case{true, 0x0A01}}) {
        makeCard(sim::CardConfig{});
        sim::FlashFault tear;
        tear.kind = sim::FlashFault::Kind::Tear;
        tear.tornBytes = 100;
        tear.reportTear = c.report;
        card->setFlashFault(tear);
        fillExchange(0x22220000);
        EXPECT_EQ(command(0x618u << 8 | 0x0A).first, c.status);
        std::vector<uint8_t> p = card->flashPage(0x618);
        EXPECT_EQ(p[96], 0x18);  // word 24 = 0x22220018
        EXPECT_EQ(p[99], 0x22);
        EXPECT_TRUE(std::all_of(p.begin() + 100, p.end(), [](uint8_t b) { return b == 0xFF; }));
    }
}

TEST_F(FlashTest, PersistentFaultHitsEveryWriteUntilCleared)
{
    card->setFlashFault({sim::FlashFault::Kind::Fail, -1, 0});
    for (uint32_t page : {0x400u, 0x500u, 0x618u})
        EXPECT_EQ(command(page << 8 | 0x0A).second, 0x11u);
    card->setFlashFault({});
    EXPECT_EQ(command(0x400u << 8 | 0x0A).first, 0x0A00u);
}

// Older software left a start-up record in the production page; the
// microcontroller replays it at power-on until the record is switched off.
TEST_F(FlashTest, RecordInTheProductionPageIsReplayedAtPowerOn)
{
    sim::CardConfig cfg;
    cfg.flashPath = file("legacy.flash");
    makeCard(cfg);
    auto withRecord = [&](uint32_t format) {
        std::vector<uint8_t> page = card->flashPage(0x628);
        const uint32_t record[] = {format, 0x62801C, 2, reg::kAmpIn + 0x0C, 500, reg::kCodec + reg::kCodecBypass, 0,
                                   reg::kListTerminator};
        std::memcpy(page.data() + 16, record, sizeof record);
        card->programFlashPage(0x628, page);
    };
    withRecord(2);
    makeCard(cfg);
    EXPECT_EQ(regs->user(reg::kAmpIn + 0x0C), 500u);
    EXPECT_EQ(regs->user(reg::kCodec + reg::kCodecBypass), 0u);
    withRecord(0);
    makeCard(cfg);
    EXPECT_EQ(regs->user(reg::kAmpIn + 0x0C), 901u);
}

// A new flash file is written whole under a temporary name and renamed into
// place, so a start killed part-way leaves at most that temporary file: the
// next start replaces it, and a complete file beside one is used as it is.
TEST_F(FlashTest, NewFileAppearsWholeAndALeftoverTemporaryIsReplaced)
{
    sim::CardConfig cfg;
    cfg.flashPath = file("whole.flash");
    const std::string temporary = file("whole.flash.tmp");
    cfg.serialNumber = 777;
    put(temporary, std::string(100, '\0'));  // what a killed first start left
    makeCard(cfg);
    EXPECT_FALSE(exists(temporary));
    std::string bytes = contents(cfg.flashPath);
    ASSERT_EQ(bytes.size(), 8u << 20);
    EXPECT_EQ(serialIn(bytes), 777u);

    put(temporary, std::string(100, '\0'));
    cfg.serialNumber = 999;
    makeCard(cfg);
    EXPECT_EQ(card->flashPage(0x628)[4], 777 & 0xFF);  // the complete file, not the leftover
    EXPECT_EQ(contents(cfg.flashPath), bytes);
    EXPECT_TRUE(log().empty());
}

TEST_F(FlashTest, EmptyFileIsMadeWhole)
{
    sim::CardConfig cfg;
    cfg.flashPath = file("empty.flash");
    file("empty.flash.tmp");
    cfg.serialNumber = 0x0102030405;
    put(cfg.flashPath, "");
    makeCard(cfg);
    const std::string bytes = contents(cfg.flashPath);
    ASSERT_EQ(bytes.size(), 8u << 20);
    EXPECT_EQ(serialIn(bytes), 0x0102030405u);
}

// A flash file is never opened through a symbolic link: the card says so in
// its log, keeps its flash in memory and leaves the link's target alone,
// whether the target exists or not.
TEST_F(FlashTest, SymbolicLinkIsRefused)
{
    const std::string target = file("target.flash"), missing = file("missing.flash");
    const std::string link = file("link.flash"), dangling = file("dangling.flash");
    file("link.flash.tmp");
    file("dangling.flash.tmp");
    put(target, "precious");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(missing.c_str(), dangling.c_str()), 0);
    for (const std::string& path : {link, dangling}) {
        SCOPED_TRACE(path);
        logged.clear();
        sim::CardConfig cfg;
        cfg.flashPath = path;
        cfg.serialNumber = 777;
        makeCard(cfg);
        ASSERT_EQ(log().size(), 1u);
        EXPECT_EQ(log()[0].kind, sim::LogKind::HostError);
        EXPECT_EQ(log()[0].line,
                  "card 1:1: flash file " + path + " is a symbolic link: refused, the flash is kept in memory");
        EXPECT_EQ(card->flashPage(0x628)[4], 777 & 0xFF);
        fillExchange(0x61800000);
        EXPECT_EQ(command(0x618u << 8 | 0x0A).first, 0x0A00u);  // the card works, in memory
    }
    EXPECT_EQ(contents(target), "precious");
    EXPECT_FALSE(exists(missing));
}

}  // namespace
}  // namespace simtest
