// Firmware files and production data against the simulated device's flash.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fake_device.h"
#include "bitstream_file.h"
#include "quillane/quillane.h"

using namespace Ostrel;
using namespace Ostrel::Enum;
using quillane_test::bitstream;
using quillane_test::FakeCard;
using quillane_test::FakeDeviceScope;

namespace {

// Runs the card's firmware and production-data updates on a fake device and checks the returned
// code, the commands that reached the device and the bytes left in its flash. In the log, command
// 5 is a flash write, 6 the read-back of the same range and 25 the production-data key. The
// fixture's log starts empty for each test, so expected sequences hold only the commands of the
// calls under test. Tests that inject several faults build a new device and card per case instead
// of using the fixture's.
class Firmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is cleared after fill(), so that nothing it sends counts in the exact sequences
        // the tests expect.
        card.fill();
        fake.clearLog();
        fake.writes = 0;
        // The process id and test name keep tests running in parallel out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() /
              ("quillane-fw-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Each call overwrites the same image.bit, so an earlier path then leads to the newest bytes.
    // The temporary stream closes at the end of its statement, which puts the data in the file
    // before the path is used.
    std::string file(const std::vector<uint8_t>& bytes)
    {
        std::string path = (dir / "image.bit").string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    // Looks at the device's flash directly, so the check does not rest on the library's own
    // read-back.
    std::vector<uint8_t> flash(uint32_t address, size_t n)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = fake.flashByte(address + uint32_t(i));
        return v;
    }

    // Order matters: the card takes its handle from the fake, so it is built after it and
    // destroyed before it.
    FakeDeviceScope scope;
    FakeCard fake;
    Card card{0, fake.handle()};
    std::filesystem::path dir;
};

TEST_F(Firmware, FilesThatAreNotBitstreams)
{
    EXPECT_EQ(card.updateFirmware((dir / "missing.bit").c_str()), FileOpenFailed);
    EXPECT_EQ(card.updateFirmware(nullptr), FileOpenFailed);

    // Each image has one byte changed. Index 51 is the last byte of a 52-byte image, so the header
    // check must reach that far.
    std::vector<uint8_t> wrongDummy = bitstream(52), wrongWidth = bitstream(52), wrongSync = bitstream(52);
    wrongDummy[2] = 0xFE;
    wrongWidth[38] = 0x01;
    wrongSync[51] = 0x67;
    // Empty and too short are different results: no bytes is an invalid file, 51 bytes a failed
    // transfer.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        OstrelErrorCode_ result;
    } cases[] = {
        {"empty", {}, InvalidFirmwareFile},
        {"51 bytes", bitstream(51), FirmwareTransferFailed},
        {"wrong dummy word", wrongDummy, InvalidFirmwareFile},
        {"wrong bus-width pattern", wrongWidth, InvalidFirmwareFile},
        {"wrong sync word", wrongSync, InvalidFirmwareFile},
    };
    for (auto& c : cases)
        EXPECT_EQ(card.updateFirmware(file(c.bytes).c_str()), c.result) << c.what;
    EXPECT_TRUE(fake.commands().empty());
}

TEST_F(Firmware, WritesChunksAndVerifiesEach)
{
    // 10000 = 2 x 4096 + 1808, so the third chunk is a partial one.
    std::vector<uint8_t> image = bitstream(10000);
    ASSERT_EQ(card.updateFirmware(file(image).c_str()), Success);
    const struct {
        uint32_t command, address, length;
    } expected[] = {
        {5, 0x400000, 4096}, {6, 0x400000, 4096}, {5, 0x401000, 4096},
        {6, 0x401000, 4096}, {5, 0x402000, 1808}, {6, 0x402000, 1808},
    };
    // Must stop the test on a mismatch, because the loop below indexes the log by the expected
    // count.
    ASSERT_EQ(fake.log.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(fake.log[i].command, expected[i].command) << i;
        EXPECT_EQ(fake.log[i].arg0, expected[i].address) << i;
        EXPECT_EQ(fake.log[i].arg1, expected[i].length) << i;
    }
    EXPECT_EQ(flash(0x400000, image.size()), image);
    EXPECT_EQ(fake.flashByte(0x400000 + 10000), 0xFF);  // nothing past the image
}

TEST_F(Firmware, WholeChunksSendNoEmptyOne)
{
    // 8192 is exactly two chunks; the zero remainder must not add a third write and read-back.
    std::vector<uint8_t> image = bitstream(8192);
    ASSERT_EQ(card.updateFirmware(file(image).c_str()), Success);
    EXPECT_EQ(fake.commands(), (std::vector<uint32_t>{5, 6, 5, 6}));
    EXPECT_EQ(flash(0x400000, image.size()), image);
}

// The firmware area ends where the stored start-up configuration page
// begins (0x618000): an image that fills the area is written whole, one
// byte more is refused before anything is written.
TEST_F(Firmware, ImageLargerThanTheFirmwareAreaIsRefusedBeforeAnyWrite)
{
    // 0x618000 - 0x400000, which is 536 pages of 4096 bytes.
    const size_t area = 0x218000;
    const uint8_t startupRecord[] = {0x3E, 0x01, 0x02, 0x03};
    fake.setFlash(0x618000, startupRecord, sizeof startupRecord);

    for (size_t size : {area + 1, area + 4096, 4 * area}) {
        fake.clearLog();
        EXPECT_EQ(card.updateFirmware(file(bitstream(size)).c_str()), InvalidFirmwareFile) << size;
        EXPECT_TRUE(fake.commands().empty()) << size;
    }
    EXPECT_EQ(fake.flashByte(0x400000), 0xFF);

    std::vector<uint8_t> whole = bitstream(area);
    ASSERT_EQ(card.updateFirmware(file(whole).c_str()), Success);
    // The refused images sent nothing and the log was cleared before the last of them, so this
    // counts the 536 writes of the full image alone.
    EXPECT_EQ(fake.count(5), area / 4096);
    EXPECT_EQ(fake.log.back().arg0, 0x617000u);  // the last page of the area, read back
    EXPECT_EQ(flash(0x400000, area), whole);
    EXPECT_EQ(flash(0x618000, sizeof startupRecord),
              std::vector<uint8_t>(startupRecord, startupRecord + sizeof startupRecord));
}

TEST_F(Firmware, TransferFailures)
{
    std::vector<uint8_t> image = bitstream(10000);
    std::string path = file(image);

    fake.flashLocked = true;  // the first chunk is refused with nothing written
    EXPECT_EQ(card.updateFirmware(path.c_str()), FlashLocked);
    EXPECT_EQ(fake.commands(), (std::vector<uint32_t>{5}));
    fake.flashLocked = false;

    // A refusal after the first chunk is a transfer failure, not a locked flash. The request
    // counts show where the update stops: write, read-back and refused write make 3; a short write
    // ends it at 1, without a read-back.
    const struct {
        const char* what;
        std::function<void(FakeCard&)> fault;
        size_t requests;
    } cases[] = {
        {"second chunk refused", [](FakeCard& f) { f.failWriteAtChunk = 1; }, 3},
        {"short write", [](FakeCard& f) { f.shortBy = 1; }, 1},
        {"read-back differs", [](FakeCard& f) { f.corruptReads = true; }, 2},
        {"read-back fails", [](FakeCard& f) { f.failing = {6}; }, 2},
    };
    for (auto& c : cases) {
        // A new device per case keeps one fault from leaking into the next and starts the log at
        // zero.
        FakeCard f;
        c.fault(f);
        Card k(0, f.handle());
        EXPECT_EQ(k.updateFirmware(path.c_str()), FirmwareTransferFailed) << c.what;
        EXPECT_EQ(f.log.size(), c.requests) << c.what;
    }
}

TEST_F(Firmware, ProductionDataWithTheRightKey)
{
    // The byte values all differ, so a swapped or dropped byte shows in the flash.
    prodData_ p{FakeCard::kGuard, 0x12'3456'789A, 0xA5, 0x5A};
    ASSERT_EQ(card.updateProdData(p), Success);
    // The key goes first, then the write and its read-back.
    EXPECT_EQ(fake.commands(), (std::vector<uint32_t>{25, 5, 6}));
    EXPECT_EQ(fake.log[0].arg0, FakeCard::kGuard);
    EXPECT_EQ(fake.log[1].arg0, 0x628000u);
    EXPECT_EQ(fake.log[1].arg1, 7u);
    // The number is stored in five bytes, highest first, followed by the two single bytes; the
    // eighth byte still reads 0xFF because the write is 7 long.
    EXPECT_EQ(flash(0x628000, 8), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xA5, 0x5A, 0xFF}));
}

TEST_F(Firmware, ProductionDataFailures)
{
    prodData_ good{FakeCard::kGuard, 77, 1, 2};
    prodData_ wrongKey{FakeCard::kGuard + 1, 77, 1, 2};
    // A read-back that fails gives the transfer error, while one that succeeds with different data
    // gives the production-data error.
    const struct {
        const char* what;
        prodData_ data;
        std::function<void(FakeCard&)> fault;
        OstrelErrorCode_ result;
    } cases[] = {
        {"wrong key", wrongKey, [](FakeCard&) {}, ProdDataUpdateFailed},
        {"key refused", good, [](FakeCard& f) { f.failing = {25}; }, ProdDataUpdateFailed},
        {"short write", good, [](FakeCard& f) { f.shortBy = 2; }, ProdDataUpdateFailed},
        {"read-back fails", good, [](FakeCard& f) { f.failing = {6}; }, FirmwareTransferFailed},
        {"read-back differs", good, [](FakeCard& f) { f.corruptReads = true; }, ProdDataUpdateFailed},
    };
    for (auto& c : cases) {
        FakeCard f;
        c.fault(f);
        Card k(0, f.handle());
        EXPECT_EQ(k.updateProdData(c.data), c.result) << c.what;
        // Offset 4 is where the lowest byte of 77 would land. The check is limited to the wrong
        // key because some other cases fail only after the write was sent.
        if (c.data.key != FakeCard::kGuard) {
            EXPECT_EQ(f.flashByte(0x628000 + 4), 0xFF) << "nothing written with a wrong key";
        }
    }
}

}  // namespace
