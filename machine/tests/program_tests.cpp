// ostrel-machine as programs meet it: started with simulated cards, found
// through the Win32 layer, commanded, restarted with its state, stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "discovery.h"
#include "ksmedia.h"
#include "machine/machine_process.h"
#include "setupapi.h"
#include "windows.h"

namespace {

using machine::testing::MachineProcess;

std::vector<std::string> cardPaths() { return ostrelInterfaces(); }

// Sends one 32-byte command; the reply's u32 or u64 at offset 8.
bool command(HANDLE h, uint32_t code, uint64_t* value, uint32_t arg0 = 0)
{
    uint8_t request[32] = {};
    uint32_t size = 32;
    std::memcpy(request, &code, 4);
    std::memcpy(request + 4, &size, 4);
    std::memcpy(request + 8, &arg0, 4);
    uint8_t reply[512] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(h, 0x224040, request, 32, reply, 512, &returned, nullptr))
        return false;
    std::memcpy(value, reply + 8, 8);
    return returned == 512;
}

HANDLE open(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A raw request: command, arg0, arg1, arg2 and buffer as the frame lays them out.
BOOL rawCommand(HANDLE h, uint32_t code, uint32_t arg0, uint32_t arg1, uint64_t arg2, uint64_t buffer,
                uint8_t* reply, DWORD inSize = 32, DWORD outSize = 512)
{
    uint8_t request[32] = {};
    uint32_t size = 32;
    std::memcpy(request, &code, 4);
    std::memcpy(request + 4, &size, 4);
    std::memcpy(request + 8, &arg0, 4);
    std::memcpy(request + 12, &arg1, 4);
    std::memcpy(request + 16, &arg2, 8);
    std::memcpy(request + 24, &buffer, 8);
    DWORD returned = 0;
    return DeviceIoControl(h, 0x224040, request, inSize, reply, outSize, &returned, nullptr);
}

TEST(Program, BadPointersAndShortBuffersFailCleanlyOnARealCard)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    HANDLE h = open(cardPaths().at(0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t reply[512];
    const uint64_t unmapped = 0x10, kernel = 0xFFFF800000001000ull;
    struct Case {
        const char* what;
        uint32_t code, arg0, arg1;
        uint64_t arg2, buffer;
    } cases[] = {
        {"read flash into unmapped memory", 6, 0x400000, 64, 0, unmapped},
        {"read flash into kernel memory", 6, 0x400000, 64, 0, kernel},
        {"write flash from unmapped memory", 5, 0x500000, 64, 0, unmapped},
        {"indicators into unmapped memory", 35, 16, 0, unmapped, 0},
        {"indicators into kernel memory", 35, 4, 0, kernel, 0},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(rawCommand(h, c.code, c.arg0, c.arg1, c.arg2, c.buffer, reply)) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS)) << c.what;
    }
    // The flash page that the refused write aimed at is still erased.
    std::vector<uint8_t> page(64, 0);
    ASSERT_TRUE(rawCommand(h, 6, 0x500000, 64, 0, reinterpret_cast<uint64_t>(page.data()), reply));
    EXPECT_EQ(page, std::vector<uint8_t>(64, 0xFF));
    EXPECT_FALSE(rawCommand(h, 2, 0, 0, 0, 0, reply, 31));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(rawCommand(h, 2, 0, 0, 0, 0, reply, 32, 511));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(rawCommand(h, 17, 0, 0, 0, 0, reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(h);
    EXPECT_EQ(m.stop(), 0);
}

TEST(Program, HelpListsTheCardOptions)
{
    std::string command = MachineProcess::binary() + " --help";
    FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
        text += buf;
    EXPECT_EQ(pclose(p), 0);
    for (const char* word : {"--socket", "--state", "--card", "k1-mic", "madi", "model=N", "inN=sine:HZ:DBFS", "loopback"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

TEST(Program, BadArgumentsAreRefused)
{
    for (const char* args : {" --card k9 --state /tmp", " --card k1,in7=sine:1000:0 --state /tmp", " --bogus"}) {
        std::string command = MachineProcess::binary() + args + " 2>/dev/null";
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2) << args;
    }
}

TEST(Program, CardsStartAndAnswerThroughTheWin32Layer)
{
    MachineProcess m({"k1-mic", "k1", "model=5"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    std::string cards = m.control("cards");
    EXPECT_NE(cards.find("0 1 k1-mic started"), std::string::npos) << cards;
    EXPECT_NE(cards.find("1 2 k1 started"), std::string::npos) << cards;
    EXPECT_NE(cards.find("2 3 model=5 failed"), std::string::npos) << cards;
    auto paths = cardPaths();
    ASSERT_EQ(paths.size(), 2u);
    uint64_t options[2] = {};
    for (int i = 0; i < 2; ++i) {
        HANDLE h = open(paths[size_t(i)]);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << paths[size_t(i)];
        EXPECT_TRUE(command(h, 39, &options[i]));  // GetOptions
        CloseHandle(h);
    }
    EXPECT_EQ(options[0] & 0xFFFFFFFF, 1u);  // the microphone option
    EXPECT_EQ(options[1] & 0xFFFFFFFF, 0u);
    EXPECT_EQ(m.stop(), 0);
    EXPECT_NE(m.log().find("is not yet supported"), std::string::npos);
}

TEST(Program, ARestartWithTheSameStateKeepsTheCardsSerialNumbers)
{
    char folder[] = "/tmp/ostrel-machine-state-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    uint64_t serials[2] = {};
    for (int run = 0; run < 2; ++run) {
        MachineProcess m({"k1", "k1"}, folder);
        ASSERT_TRUE(m.ready()) << m.log();
        setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
        auto paths = cardPaths();
        ASSERT_EQ(paths.size(), 2u) << "run " << run << "\n" << m.control("cards") << m.log();
        uint64_t first = 0, second = 0;
        HANDLE a = open(paths[0]), b = open(paths[1]);
        EXPECT_TRUE(command(a, 4, &first));
        EXPECT_TRUE(command(b, 4, &second));
        CloseHandle(a);
        CloseHandle(b);
        EXPECT_NE(first, 0u);
        EXPECT_NE(first, second);  // each fresh card has its own
        if (run == 0)
            serials[0] = first, serials[1] = second;
        else
            EXPECT_TRUE(first == serials[0] && second == serials[1]);
        EXPECT_EQ(m.stop(), 0);
    }
    std::filesystem::remove_all(folder);
}

TEST(Program, ARemovedCardsHandleFailsAndControlCommandsAreChecked)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    HANDLE h = open(cardPaths().at(0));
    uint64_t v;
    EXPECT_TRUE(command(h, 2, &v));
    EXPECT_EQ(m.control("gpi 0 1 1"), "ok");
    EXPECT_EQ(m.control("gpi 0 5 1").rfind("error", 0), 0u);
    EXPECT_EQ(m.control("gpi 3 1 1").rfind("error", 0), 0u);
    EXPECT_EQ(m.control("frobnicate").rfind("error", 0), 0u);
    for (const char* bad : {"fault 0 mcu fail:", "fault 0 mcu fail:abc", "fault 0 mcu fail:0", "fault 0 mcu fail:7x"})
        EXPECT_EQ(m.control(bad).rfind("error", 0), 0u) << bad;
    EXPECT_EQ(m.control("fault 0 mcu fail:0x31"), "ok");
    EXPECT_EQ(m.control("fault 0 mcu ok"), "ok");
    EXPECT_EQ(m.control("remove 0"), "ok");
    EXPECT_FALSE(command(h, 2, &v));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_REMOVED));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(cardPaths().empty());
    EXPECT_NE(m.control("cards").find("removed"), std::string::npos);
    EXPECT_EQ(m.stop(), 0);
}

}  // namespace
