// ostrel-machine as programs meet it: started with simulated cards, found
// through the Win32 layer, commanded, restarted with its state, stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>

#include "discovery.h"
#include "ksmedia.h"
#include "machine/machine_process.h"
#include "machine/spawn.h"
#include "ostrel/control_contract.h"
#include "stalled_client.h"
#include "setupapi.h"
#include "windows.h"

namespace {

using machine::testing::MachineProcess;
using machine::testing::spawnProgram;

// The lookup runs again at each call, through OSTREL_MACHINE, so set that variable first. The
// tests rely on one path per started card, in card order: two paths for k1-mic, k1 and a model=5
// that failed, and an empty list once the only card has been removed.
std::vector<std::string> cardPaths() { return ostrelInterfaces(); }

// A request frame as the contract lays it out.
ostrel::CommandRequest frame(uint32_t code, uint32_t arg0 = 0, uint32_t arg1 = 0, uint64_t arg2 = 0,
                             uint64_t buffer = 0)
{
    // Fields start as zeros, and size states the full frame length whatever length is later passed
    // to DeviceIoControl. A short-buffer test therefore changes the transfer length alone.
    ostrel::CommandRequest r{};
    r.command = code;
    r.size = ostrel::kRequestFrameSize;
    r.arg0 = arg0;
    r.arg1 = arg1;
    r.arg2 = arg2;
    r.buffer = buffer;
    return r;
}

// A raw request: the frame's fields, the reply into `reply`.
BOOL rawCommand(HANDLE h, uint32_t code, uint32_t arg0, uint32_t arg1, uint64_t arg2, uint64_t buffer,
                uint8_t* reply, DWORD inSize = ostrel::kRequestFrameSize, DWORD outSize = ostrel::kReplyFrameSize)
{
    // The returned length is dropped: the caller gets the BOOL and reads GetLastError itself. It
    // must do so before another Win32 call can replace the error.
    ostrel::CommandRequest request = frame(code, arg0, arg1, arg2, buffer);
    DWORD returned = 0;
    return DeviceIoControl(h, ostrel::kControlRequestCode, &request, inSize, reply, outSize, &returned, nullptr);
}

// Sends one command; the reply's u32 or u64 at the payload's start.
bool command(HANDLE h, uint32_t code, uint64_t* value, uint32_t arg0 = 0)
{
    // A reply that arrives shorter than a full frame counts as failure even though DeviceIoControl
    // succeeded. When the request itself fails, value is left as it was.
    ostrel::CommandRequest request = frame(code, arg0);
    ostrel::CommandReply reply{};
    DWORD returned = 0;
    if (!DeviceIoControl(h, ostrel::kControlRequestCode, &request, sizeof request, &reply, sizeof reply, &returned,
                         nullptr))
        return false;
    // Eight bytes are copied whatever the width of the command's answer, so a caller that wants a
    // u32 masks the low half, as the options test does with 0xFFFFFFFF.
    std::memcpy(value, reply.bytes + ostrel::kReplyPayloadOffset, 8);
    return returned == ostrel::kReplyFrameSize;
}

// A failure comes back as INVALID_HANDLE_VALUE, not null, with the reason in GetLastError. Both
// share flags are given so that one open handle does not keep others out.
HANDLE open(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The vector's size on entry is the length asked for, so size it before the call. Its address
// travels as an integer in the frame's buffer field, and the data lands there rather than in the
// reply.
bool readFlash(HANDLE h, uint32_t address, std::vector<uint8_t>& bytes)
{
    uint8_t reply[ostrel::kReplyFrameSize];
    return rawCommand(h, ostrel::CmdReadFlash, address, uint32_t(bytes.size()), 0,
                      reinterpret_cast<uint64_t>(bytes.data()), reply);
}

// True means only that the request was accepted. A torn write also returns true, so a test that
// cares what reached the flash reads it back.
bool writeFlash(HANDLE h, uint32_t address, const std::vector<uint8_t>& bytes)
{
    uint8_t reply[ostrel::kReplyFrameSize];
    return rawCommand(h, ostrel::CmdWriteFlash, address, uint32_t(bytes.size()), 0,
                      reinterpret_cast<uint64_t>(bytes.data()), reply);
}

// Searching backwards from position 0 can match only at the very start, which makes this a prefix
// test: a reply with "error: " further in is not a refusal.
bool isRefusal(const std::string& reply) { return reply.rfind("error: ", 0) == 0; }

// Sends requests that are well formed except for one thing, a pointer or a length, and checks the
// exact Win32 error for each. Flash is read afterwards to show that a refused write had no effect.
TEST(Program, BadPointersAndShortBuffersFailCleanlyOnARealCard)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    HANDLE h = open(cardPaths().at(0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t reply[ostrel::kReplyFrameSize];
    // Address 0x10 lies in the first page, which a process normally leaves unmapped. The other
    // value is in the upper half of the 64-bit address space, which belongs to the kernel.
    const uint64_t unmapped = 0x10, kernel = 0xFFFF800000001000ull;
    // The pointer's place depends on the command: the flash commands take address and length in
    // arg0 and arg1 and the pointer in buffer, while the indicators command takes its pointer in
    // arg2 and leaves buffer at 0.
    struct Case {
        const char* what;
        uint32_t code, arg0, arg1;
        uint64_t arg2, buffer;
    } cases[] = {
        {"read flash into unmapped memory", ostrel::CmdReadFlash, 0x400000, 64, 0, unmapped},
        {"read flash into kernel memory", ostrel::CmdReadFlash, 0x400000, 64, 0, kernel},
        {"write flash from unmapped memory", ostrel::CmdWriteFlash, 0x500000, 64, 0, unmapped},
        {"indicators into unmapped memory", ostrel::CmdGetChannelIndicators, 16, 0, unmapped, 0},
        {"indicators into kernel memory", ostrel::CmdGetChannelIndicators, 4, 0, kernel, 0},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(rawCommand(h, c.code, c.arg0, c.arg1, c.arg2, c.buffer, reply)) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS)) << c.what;
    }
    // The flash page that the refused write aimed at is still erased.
    std::vector<uint8_t> page(64, 0);
    // The vector was filled with zeros, so a read that succeeded without delivering data could not
    // pass for erased flash, which reads 0xFF.
    ASSERT_TRUE(readFlash(h, 0x500000, page));
    EXPECT_EQ(page, std::vector<uint8_t>(64, 0xFF));
    // The same command succeeds with full lengths in other tests, so the one missing byte is the
    // sole reason for the refusal, here in the request and next in the reply.
    EXPECT_FALSE(rawCommand(h, ostrel::CmdGetHwLatency, 0, 0, 0, 0, reply, ostrel::kRequestFrameSize - 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(rawCommand(h, ostrel::CmdGetHwLatency, 0, 0, 0, 0, reply, ostrel::kRequestFrameSize,
                            ostrel::kReplyFrameSize - 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(rawCommand(h, ostrel::CmdGetIntercardSync, 0, 0, 0, 0, reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(h);
    EXPECT_EQ(m.stop(), 0);
}

// One run of the binary with standard output and error captured. A machine
// that gets as far as "ready" is stopped with SIGTERM at once.
struct MachineRun {
    bool ready = false;
    // Stays -1 when the process did not exit by itself, for example when a signal ended it, so a
    // crash cannot be mistaken for the expected codes 0, 1 or 2.
    int status = -1;  // exit status
    std::string output;
};

// Blocks until the process has closed its output and ended. Both output streams share one pipe, so
// messages are found whichever stream they went to. If no pipe can be made, the result is the
// default: not ready, status -1, no output.
MachineRun runMachine(const std::vector<std::string>& args)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    std::vector<std::string> all = {MachineProcess::binary()};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = spawnProgram(all, out[1], out[1], {out[0], out[1]});
    // The parent's copy of the write end has to go before the loop: fgets sees the end of the
    // output only when no write end is open, and would otherwise wait forever.
    close(out[1]);
    MachineRun run;
    FILE* in = fdopen(out[0], "r");
    char line[512];
    // A line longer than 511 characters arrives in several pieces, which the appending joins
    // again. Reading goes on after the SIGTERM, so what the machine says while stopping is
    // captured too.
    while (std::fgets(line, sizeof line, in)) {
        run.output += line;
        // The whole line must be "ready", not merely contain it. The flag keeps a second such line
        // from sending another signal.
        if (std::string(line) == "ready\n" && !run.ready) {
            run.ready = true;
            kill(pid, SIGTERM);
        }
    }
    std::fclose(in);
    int status = 0;
    // Waiting comes after the output has been drained: a process blocked on a full pipe would
    // never exit.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A folder of its own under /tmp, removed at the end.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        // mkdtemp replaces the X characters in place, so the name must be a writable array and not
        // a string literal. If it fails, path is empty, and a test would then build its paths from
        // the root.
        char name[] = "/tmp/ostrel-machine-program-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TempFolder()
    {
        // With an error_code, a file system error is stored instead of thrown; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TEST(Program, HelpListsTheCardOptionsAndEveryArgument)
{
    MachineRun help = runMachine({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"[--socket PATH]", "--state", "--card DESCRIPTION", "--flash-guard VALUE", "--log",
                             "--inf FILE", "k1-mic", "madi", "model=N", "inN=sine:HZ:DBFS", "loopback", "OSTREL_MACHINE"})
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    // The card option's placeholder in the help is DESCRIPTION; the word SPEC must not turn up
    // anywhere in the text.
    EXPECT_EQ(help.output.find("SPEC"), std::string::npos);
}

// Wrong arguments end the program with status 2 before it is ready, and the message quotes the
// offending part. In "k1," the comma is followed by an empty option, hence ''. Numbers must be
// used up to their last character: "1x" and "12z" are refused.
TEST(Program, BadArgumentsAreRefusedWithTheReason)
{
    TempFolder t;
    const std::string state = t.path + "/state";
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--card", "k9"}, "unknown card model 'k9'"},
        {{"--card", "k1,in7=sine:1000:0"}, "no physical input 7"},
        {{"--card", "k1,in0=sine:nan:nan"}, "bad sine"},
        {{"--card", "k1,in0=sine:1000:inf"}, "bad sine"},
        {{"--card", "k1,in0=sine:1e9:-6"}, "bad sine"},
        {{"--card", "k1,"}, "bad card option ''"},
        {{"--card", "k1,serial=-1"}, "bad card option 'serial=-1'"},
        {{"--card", "k1,payload=1x"}, "bad card option 'payload=1x'"},
        {{"--card", "k1,fpga=0x80000000"}, "bad card option 'fpga=0x80000000'"},
        {{"--card", "model=8"}, "unknown card model"},
        {{"--card", "k1", "--flash-guard", "12z"}, "bad --flash-guard value"},
        {{"--card"}, "--card needs a value"},
        {{"--bogus"}, "unknown argument '--bogus'"},
    };
    for (const auto& c : cases) {
        // The socket and state options come first and are valid, so the case's own arguments are
        // the only thing to object to.
        std::vector<std::string> args = {"--socket", t.path + "/machine.sock", "--state", state};
        args.insert(args.end(), c.args.begin(), c.args.end());
        MachineRun run = runMachine(args);
        EXPECT_FALSE(run.ready) << c.reason;
        EXPECT_EQ(run.status, 2) << c.reason;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
    }
    // Nothing got as far as the state folder.
    EXPECT_FALSE(std::filesystem::exists(state));
}

// One card that cannot start does not keep the machine from getting ready or the others from
// serving. Model 5 is accepted as an argument, unlike model 8 in the test above, and then fails at
// start, so three cards give two interfaces.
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
        EXPECT_TRUE(command(h, ostrel::CmdGetOptions, &options[i]));
        CloseHandle(h);
    }
    EXPECT_EQ(options[0] & 0xFFFFFFFF, 1u);  // the microphone option
    EXPECT_EQ(options[1] & 0xFFFFFFFF, 0u);
    EXPECT_EQ(m.stop(), 0);
    EXPECT_NE(m.log().find("is not yet supported"), std::string::npos);
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The size comparison must come first: with a tail longer than s, the subtraction would wrap
    // to a huge position and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The text after the last backslash: the interface's reference string.
std::string referenceOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// Collects the interfaces of each class, reduces the paths to their reference strings and
// cross-checks the lists by those strings, since the same filter has a different path in each
// class.
TEST(Program, EverySubdeviceIsAnInterfaceInItsPortsClassesAndOpensItsFilter)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    auto audio = ostrelInterfacesOf(KSCATEGORY_AUDIO);
    auto realtime = ostrelInterfacesOf(KSCATEGORY_REALTIME);
    auto render = ostrelInterfacesOf(KSCATEGORY_RENDER);
    auto capture = ostrelInterfacesOf(KSCATEGORY_CAPTURE);
    auto topology = ostrelInterfacesOf(KSCATEGORY_TOPOLOGY);
    ASSERT_FALSE(realtime.empty());
    ASSERT_FALSE(topology.empty());
    auto references = [](const std::vector<std::string>& paths) {
        // A multiset keeps duplicates, so a count of exactly 1 also catches a filter published
        // twice in one class.
        std::multiset<std::string> out;
        for (const auto& p : paths)
            out.insert(referenceOf(p));
        return out;
    };
    auto audioRefs = references(audio), captureRefs = references(capture);
    // Every filter is an audio filter, once; a wave filter is real time and
    // renders or captures, a topology filter is neither; each path names its
    // class.
    for (const auto& p : realtime) {
        std::string ref = referenceOf(p);
        EXPECT_EQ(ref.rfind("wave", 0), 0u) << p;
        EXPECT_EQ(audioRefs.count(ref), 1u) << p;
        // Zero is allowed here because a wave filter that only renders is absent from the capture
        // class. The loop over capture below checks the other direction.
        EXPECT_LE(captureRefs.count(ref), 1u) << p;
        EXPECT_TRUE(endsWith(p, "#{eb115ffc-10c8-4964-831d-6dcb02e6f23f}\\" + ref)) << p;
    }
    for (const auto& p : topology) {
        std::string ref = referenceOf(p);
        EXPECT_EQ(ref.rfind("topology", 0), 0u) << p;
        EXPECT_EQ(audioRefs.count(ref), 1u) << p;
        EXPECT_EQ(captureRefs.count(ref), 0u) << p;
        EXPECT_TRUE(endsWith(p, "#{dda54a40-1e4c-11d1-a050-405705c10000}\\" + ref)) << p;
    }
    auto realtimeRefs = references(realtime);
    for (const auto& p : capture) {
        EXPECT_TRUE(endsWith(p, "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\" + referenceOf(p))) << p;
        EXPECT_EQ(realtimeRefs.count(referenceOf(p)), 1u) << p;
    }
    // KSCATEGORY_AUDIO shares its value with KSCATEGORY_RENDER.
    EXPECT_EQ(render, audio);
    // The wave and topology prefixes keep the two lists apart, so the sum counts no filter in
    // both. An audio interface of some third kind would make the left side larger.
    EXPECT_EQ(audio.size(), realtime.size() + topology.size());

    // Discovery's interface is the first audio one, and the control requests
    // work on the filter it opens.
    auto paths = cardPaths();
    // One card has many interfaces but counts once in discovery; were it listed per filter, the
    // tests that index paths by card would address the wrong one.
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], audio[0]);
    HANDLE h = open(paths[0]);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint64_t options = 0;
    EXPECT_TRUE(command(h, ostrel::CmdGetOptions, &options));
    CloseHandle(h);

    // Every interface opens its filter; a reference string never published
    // names nothing.
    for (const auto* list : {&realtime, &capture, &topology}) {
        for (const auto& p : *list) {
            HANDLE f = open(p);
            EXPECT_NE(f, INVALID_HANDLE_VALUE) << p;
            CloseHandle(f);
        }
    }
    // Everything up to and including the last backslash is kept and only the reference is
    // exchanged, so the path is well formed and names a real card and class. The failure can come
    // only from the name wave9.
    std::string unknown = topology[0].substr(0, topology[0].find_last_of('\\') + 1) + "wave9";
    EXPECT_EQ(open(unknown), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(m.stop(), 0);
}

// Starts two cards twice on one state folder: run 0 records the serial numbers and run 1 must find
// the same ones in the same order.
TEST(Program, ARestartWithTheSameStateKeepsTheCardsSerialNumbers)
{
    char folder[] = "/tmp/ostrel-machine-state-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    uint64_t serials[2] = {};
    for (int run = 0; run < 2; ++run) {
        // The machine lives inside the loop and is stopped at the end of each turn. The second
        // could not start otherwise, because a state folder in use by a running machine is
        // refused.
        MachineProcess m({"k1", "k1"}, folder);
        ASSERT_TRUE(m.ready()) << m.log();
        setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
        auto paths = cardPaths();
        ASSERT_EQ(paths.size(), 2u) << "run " << run << "\n" << m.control("cards") << m.log();
        uint64_t first = 0, second = 0;
        HANDLE a = open(paths[0]), b = open(paths[1]);
        EXPECT_TRUE(command(a, ostrel::CmdGetSerialNumber, &first));
        EXPECT_TRUE(command(b, ostrel::CmdGetSerialNumber, &second));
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

// Follows one handle across its card's removal and checks the control commands' replies on the
// way. The fault code after "fail:" must be a nonzero number with nothing behind it: an empty
// code, abc, 0 and 7x are refused, 0x31 is taken.
TEST(Program, ARemovedCardsHandleFailsAndControlCommandsAreChecked)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    HANDLE h = open(cardPaths().at(0));
    uint64_t v;
    EXPECT_TRUE(command(h, ostrel::CmdGetHwLatency, &v));
    EXPECT_EQ(m.control("gpi 0 1 1"), "ok");
    // A refusal names the command's usage; the parsing itself is tested in machine_part_tests.
    EXPECT_EQ(m.control("gpi 0 1x 1"), "error: gpi: bad GPI '1x' (a general-purpose input, 0-1); usage: gpi CARD GPI LEVEL");
    EXPECT_EQ(m.control("gpi 3 1 1"), "error: gpi: no card 3 (cards 0-0); usage: gpi CARD GPI LEVEL");
    for (const char* bad : {"gpi 0 5 1", "frobnicate", "input 0 0 sine:nan:nan", "fault 0 mcu fail:", "fault 0 mcu fail:abc",
                            "fault 0 mcu fail:0", "fault 0 mcu fail:7x"})
        EXPECT_TRUE(isRefusal(m.control(bad))) << bad;
    EXPECT_EQ(m.control("fault 0 mcu fail:0x31"), "ok");
    EXPECT_EQ(m.control("fault 0 mcu ok"), "ok");
    EXPECT_EQ(m.control("remove 0"), "ok");
    // The handle outlives the card: requests on it fail with a removal error, yet closing it still
    // succeeds. The card vanishes from discovery but stays in the machine's own list, marked
    // removed.
    EXPECT_FALSE(command(h, ostrel::CmdGetHwLatency, &v));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_REMOVED));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(cardPaths().empty());
    EXPECT_NE(m.control("cards").find("removed"), std::string::npos);
    EXPECT_EQ(m.stop(), 0);
}

// A flash read through the driver, which runs the microcontroller's page read.
bool microcontrollerAnswers(HANDLE h)
{
    std::vector<uint8_t> bytes(64);
    // Only the success of the read counts; the bytes are thrown away. It changes nothing on the
    // card, so it can be repeated between faults.
    return readFlash(h, ostrel::kFirmwareAreaStart, bytes);
}

TEST(Program, EveryMicrocontrollerFaultIsUndoneByItsOk)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    HANDLE h = open(cardPaths().at(0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Shows that the microcontroller answers before any fault is set; without this, the failures
    // expected below would prove nothing.
    ASSERT_TRUE(microcontrollerAnswers(h));
    for (const char* fault : {"silent", "refuse", "fail:0x31"}) {
        EXPECT_EQ(m.control(std::string("fault 0 mcu ") + fault), "ok");
        EXPECT_FALSE(microcontrollerAnswers(h)) << fault;
        EXPECT_EQ(m.control("fault 0 mcu ok"), "ok");
        EXPECT_TRUE(microcontrollerAnswers(h)) << "after " << fault << "\n" << m.log();
    }
    // Slow is one timing, however often it is asked for: the answers stay
    // within the driver's patience, and the machine lives.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(m.control("fault 0 mcu slow"), "ok") << i;
    EXPECT_TRUE(microcontrollerAnswers(h));
    EXPECT_EQ(m.control("fault 0 mcu ok"), "ok");
    EXPECT_TRUE(microcontrollerAnswers(h));
    CloseHandle(h);
    EXPECT_EQ(m.stop(), 0);
}

// Writes a full page under tears of different lengths, then under a reported failure, then
// normally, reading back wherever the write was accepted.
TEST(Program, AFlashTearCutsThePageWriteAtTheGivenByteAndOkEndsIt)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    HANDLE h = open(cardPaths().at(0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> pattern(ostrel::kFlashPageSize);
    // The bytes next to every cut differ from the erased value 0xFF, so a cut one byte off would
    // show. For cut 28, byte 27 is 27 * 7 + 1 = 190 and byte 28 is 197. For cut 4095, bytes 4094
    // and 4095 are 243 and 250.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 7 + 1);
    uint32_t page = 0x500000;
    // Each cut gets a page of its own, so the 0xFF expected behind the cut cannot be disturbed by
    // the pattern from an earlier turn.
    for (uint32_t cut : {0u, 28u, 4095u}) {
        ASSERT_EQ(m.control("fault 0 flash tear " + std::to_string(cut)), "ok");
        EXPECT_TRUE(writeFlash(h, page, pattern)) << cut;  // a tear is not reported
        std::vector<uint8_t> read(ostrel::kFlashPageSize), expected(ostrel::kFlashPageSize, 0xFF);
        // For cut 28 the expected page is 28 bytes of pattern followed by 0xFF to the end; for cut
        // 0 nothing is copied and the whole page stays erased.
        std::copy(pattern.begin(), pattern.begin() + cut, expected.begin());
        ASSERT_TRUE(readFlash(h, page, read)) << GetLastError() << "\n" << m.log();
        EXPECT_EQ(read, expected) << "cut at " << cut;
        page += ostrel::kFlashPageSize;
    }
    // Unlike a tear, this fault is reported to the writer. The same page is used for the failed
    // write and for the good one after "flash ok".
    EXPECT_EQ(m.control("fault 0 flash fail"), "ok");
    EXPECT_FALSE(writeFlash(h, page, pattern));
    EXPECT_EQ(m.control("fault 0 flash ok"), "ok");
    EXPECT_TRUE(writeFlash(h, page, pattern));
    std::vector<uint8_t> read(ostrel::kFlashPageSize);
    ASSERT_TRUE(readFlash(h, page, read));
    EXPECT_EQ(read, pattern);
    CloseHandle(h);
    EXPECT_EQ(m.stop(), 0);
}

// The card's sample counter (control block 0x18), from the register dump.
uint32_t sampleCounter(HANDLE h)
{
    uint8_t reply[ostrel::kReplyFrameSize] = {};
    EXPECT_TRUE(rawCommand(h, ostrel::CmdDumpRegisters, 0, 0, 0, 0, reply));
    constexpr size_t kControlWords = 8;  // the dump's control block starts at word 8
    uint32_t counter;
    // Register 0x18 is word 6 of the control block, so with the block at word 8 the counter is
    // word 14 of the dump, 56 bytes into the payload. Copying avoids any demand on the alignment
    // of the reply bytes. The reply starts zeroed, so a failed dump yields 0.
    std::memcpy(&counter, reply + ostrel::kReplyPayloadOffset + 4 * (kControlWords + 0x18 / 4), 4);
    return counter;
}

TEST(Program, AHeldClockMovesOnlyByItsSteps)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    HANDLE h = open(cardPaths().at(0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m.control("clock 0 step 10"), "error: the clock of card 0 runs: hold it first (clock 0 hold)");
    ASSERT_EQ(m.control("clock 0 hold"), "ok");
    // Read after the hold: while the clock runs, the counter could move between this reading and
    // the next, and no exact sum could be expected.
    uint32_t held = sampleCounter(h);
    EXPECT_EQ(m.control("clock 0 step 4800"), "ok");
    // The sum is made in uint32_t and wraps as a 32-bit counter does, so a start value near the
    // top does not upset the comparison.
    EXPECT_EQ(sampleCounter(h), held + 4800);
    EXPECT_EQ(m.control("clock 0 step 1"), "ok");
    // The largest step allowed in one command; 192001 is refused below.
    EXPECT_EQ(m.control("clock 0 step 192000"), "ok");
    EXPECT_EQ(sampleCounter(h), held + 4800 + 1 + 192000);
    EXPECT_TRUE(isRefusal(m.control("clock 0 step 192001")));
    EXPECT_EQ(m.control("clock 0 run"), "ok");
    // Running again: the counter moves on by itself (the deadline only
    // turns a clock that never runs into a failure instead of a hang).
    uint32_t stepped = held + 4800 + 1 + 192000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each turn sends a new register dump, so the loop needs no sleep. Any change ends it; testing
    // for a greater value would go wrong if the counter wrapped.
    while (sampleCounter(h) == stepped && std::chrono::steady_clock::now() < deadline)
        ;
    EXPECT_NE(sampleCounter(h), stepped);
    CloseHandle(h);
    EXPECT_EQ(m.stop(), 0);
}

// A client leaves a flash read on card 0 unfinished while another thread asks for that card's
// removal. Meanwhile the list, a command to card 1, a second removal and a request to card 1's
// driver must all be answered.
TEST(Program, AHungRequestDelaysItsCardsRemovalButNoOtherCommand)
{
    MachineProcess m({"k1", "k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    auto paths = cardPaths();
    ASSERT_EQ(paths.size(), 2u);
    machine::testing::StalledClient stalled(m.socketPath());
    ASSERT_TRUE(stalled.open(paths[0]));
    ostrel::CommandRequest read = frame(ostrel::CmdReadFlash, ostrel::kFirmwareAreaStart, 64, 0, 0x10000);
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(&read), reinterpret_cast<uint8_t*>(&read) + sizeof read);
    ASSERT_TRUE(stalled.sendAndStall(ostrel::kControlRequestCode, bytes, ostrel::kReplyFrameSize));

    // The removal waits for the hung request; the computer answers meanwhile.
    auto removal = std::async(std::launch::async, [&] { return m.control("remove 0"); });
    // Whatever happens below, the program goes before the futures are waited for.
    struct Release {
        // Locals are destroyed in reverse order, so this runs before the removal future, whose
        // destructor waits for its thread. An ASSERT that returns early would otherwise hang
        // there. On the normal path close() has already been called below, so it must bear being
        // called again.
        machine::testing::StalledClient& client;
        ~Release() { client.close(); }
    } release{stalled};
    auto answered = [&](const std::string& command, std::string* reply) {
        // This future also waits in its destructor when the lambda returns, which is why the
        // timeout branch closes the client before returning false.
        auto f = std::async(std::launch::async, [&] { return m.control(command); });
        if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            stalled.close();  // the computer is stuck behind the hung request: free it, then fail
            return false;
        }
        *reply = f.get();
        return true;
    };
    std::string cards;
    // Polls until the other thread's command has taken effect, so the checks below run with the
    // removal under way. Accepting "removed" as well keeps the loop from spinning forever if the
    // removal finishes early.
    do {
        ASSERT_TRUE(answered("cards", &cards)) << "cards hangs while card 0 is removed";
    } while (cards.find("0 1 k1 removing") == std::string::npos && cards.find("0 1 k1 removed") == std::string::npos);
    std::string reply;
    ASSERT_TRUE(answered("gpi 1 0 1", &reply));
    EXPECT_EQ(reply, "ok");
    ASSERT_TRUE(answered("remove 0", &reply));
    // Which refusal comes depends on whether the first removal is still waiting or has just ended;
    // both mean that a second one was not begun.
    EXPECT_TRUE(reply == "error: card 0 is being removed" || reply == "error: card 0 is not started") << reply;
    HANDLE other = open(paths[1]);
    uint64_t serial = 0;
    EXPECT_TRUE(command(other, ostrel::CmdGetSerialNumber, &serial));
    EXPECT_NE(serial, 0u);
    CloseHandle(other);

    stalled.close();  // the program goes: its request fails, the removal ends
    // get() blocks until the first remove command is answered, so it has to come after the close;
    // the other way round, each would wait for the other.
    EXPECT_EQ(removal.get(), "ok");
    EXPECT_NE(m.control("cards").find("0 1 k1 removed"), std::string::npos);
    EXPECT_EQ(m.stop(), 0);
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector rather than an error, so a caller must
    // check for emptiness before using the result as a reference.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Tries the machine on a missing state folder, which it creates itself, and then on existing
// folders with a wrong mode or owner, which it must refuse with status 2 without putting a flash
// file into them.
TEST(Program, TheStateFolderFollowsTheSocketFoldersRules)
{
    TempFolder t;
    auto attempt = [&](const std::string& state) {
        return runMachine({"--socket", t.path + "/machine.sock", "--state", state, "--card", "k1"});
    };
    // Missing: created for this user alone.
    const std::string fresh = t.path + "/fresh";
    MachineRun created = attempt(fresh);
    EXPECT_TRUE(created.ready) << created.output;
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    } cases[] = {
        {"writable by everyone", 0777, false},
        {"writable by the group", 0770, false},
        {"owned by another user", 0700, true},
    };
    for (const auto& c : cases) {
        if (c.otherOwner && geteuid() != 0)
            continue;  // only the superuser can give a folder away
        // The mode is printed in decimal, so 0777 gives a folder named 511, 0770 gives 504 and the
        // last case 448-other. The names only have to differ.
        const std::string state = t.path + "/" + std::to_string(c.mode) + (c.otherOwner ? "-other" : "");
        ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
        // mkdir's mode is reduced by the process's umask, so the exact permissions are set
        // separately.
        ASSERT_EQ(chmod(state.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(chown(state.c_str(), 54321, 54321), 0);
        }
        MachineRun run = attempt(state);
        EXPECT_FALSE(run.ready) << c.what;
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_NE(run.output.find("must be a folder of this user that others cannot write"), std::string::npos)
            << c.what << ": " << run.output;
        EXPECT_FALSE(std::filesystem::exists(state + "/card1.flash")) << c.what;
    }
}

TEST(Program, ASecondMachineOnTheSameStateIsRefusedBeforeItTouchesAFlashFile)
{
    TempFolder t;
    const std::string state = t.path + "/state";
    // Declared after the temporary folder, and therefore destroyed before it: the machine is gone
    // when its state is deleted.
    MachineProcess first({"k1"}, state);
    ASSERT_TRUE(first.ready()) << first.log();
    const std::string flash = state + "/card1.flash";
    std::vector<uint8_t> before = fileBytes(flash);
    ASSERT_FALSE(before.empty());
    struct stat was {};
    ASSERT_EQ(stat(flash.c_str(), &was), 0);

    // The second machine has a socket path of its own, so the state folder is the only thing over
    // which the two can collide.
    MachineRun second = runMachine({"--socket", t.path + "/second.sock", "--state", state, "--card", "k1,serial=77"});
    EXPECT_FALSE(second.ready);
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.output.find("another machine uses the state folder " + state), std::string::npos)
        << second.output;

    struct stat now {};
    ASSERT_EQ(stat(flash.c_str(), &now), 0);
    // The modification time, compared to the nanosecond, would betray a rewrite with identical
    // bytes, which the comparison of contents alone would miss.
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_EQ(fileBytes(flash), before);
    EXPECT_NE(first.control("cards").find("0 1 k1 started"), std::string::npos);
    EXPECT_EQ(first.stop(), 0);
    // Once the first has gone, the folder is free again.
    MachineRun third = runMachine({"--socket", t.path + "/third.sock", "--state", state, "--card", "k1"});
    EXPECT_TRUE(third.ready) << third.output;
    EXPECT_EQ(third.status, 0);
}

}  // namespace

namespace {

// The driver's installation file with one text replaced, written into `folder`.
std::string infCopy(const std::string& folder, const std::string& from, const std::string& to)
{
    std::ifstream in(OSTREL_INF_FILE);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Only the first occurrence is replaced. If the text is missing, the expectation above fails
    // the test, and the copy is still written unchanged.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    std::string path = folder + "/ostrel.inf";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a machine is started on it.
    std::ofstream(path) << text;
    return path;
}

// Searched for character by character in the installation file, so it must follow any change to
// that line there, spacing included.
const char kGuardLine[] = "HKR, Parameters, FlashWriteGuard, %REG_DWORD%, 0x4F535452";

// Command 25 with `key`, then a write into the protected low area; whether
// the write was taken, checked by reading it back.
bool keyedWrite(HANDLE h, uint32_t key, uint8_t fill)
{
    uint8_t reply[ostrel::kReplyFrameSize];
    // Setting a key succeeds even when it is the wrong one; whether it fits shows only in the
    // write that follows.
    EXPECT_TRUE(rawCommand(h, ostrel::CmdSetFlashWriteKey, key, 0, 0, 0, reply));
    std::vector<uint8_t> data(64, fill), back(64, 0);
    bool taken = writeFlash(h, 0x100000, data);
    EXPECT_TRUE(readFlash(h, 0x100000, back));
    // Checked both ways: an accepted write must be in the flash and a refused one must not be.
    // This works because back starts as zeros and each call passes a different nonzero fill, so
    // old contents cannot pass for new.
    EXPECT_EQ(taken, back == data);
    return taken;
}

}  // namespace

// Runs two machines on the same altered file. In the first only the file's key opens the protected
// area; in the second only the command line's key does, and the file's key is refused.
TEST(Program, TheFlashGuardComesFromTheInstallationFile)
{
    TempFolder t;
    std::string inf = infCopy(t.path, kGuardLine, "HKR, Parameters, FlashWriteGuard, %REG_DWORD%, 0x12345678");
    {
        MachineProcess m({"k1"}, "", {"--inf", inf});
        ASSERT_TRUE(m.ready()) << m.log();
        setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
        HANDLE h = open(cardPaths().at(0));
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(keyedWrite(h, 0x4F535452, 0x11));  // the driver's built-in default is not the setting
        EXPECT_TRUE(keyedWrite(h, 0x12345678, 0x22));
        CloseHandle(h);
    }
    {
        // --flash-guard still overrides the file's setting.
        MachineProcess m({"k1"}, "", {"--inf", inf, "--flash-guard", "0x0BADF00D"});
        ASSERT_TRUE(m.ready()) << m.log();
        setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
        HANDLE h = open(cardPaths().at(0));
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(keyedWrite(h, 0x12345678, 0x33));
        EXPECT_TRUE(keyedWrite(h, 0x0BADF00D, 0x44));
        CloseHandle(h);
    }
}

TEST(Program, AMissingOrMalformedInstallationFileStopsTheStart)
{
    TempFolder t;
    std::string bad = infCopy(t.path, kGuardLine, "HKR, Parameters, FlashWriteGuard, %REG_DWORD%, \"0x4F53");
    std::ifstream in(bad);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t line = std::count(text.begin(), text.begin() + long(text.find("\"0x4F53")), '\n') + 1;
    struct Case {
        std::string inf, reason;
    } cases[] = {
        {t.path + "/none.inf", t.path + "/none.inf: the installation file cannot be read"},
        {bad, bad + ":" + std::to_string(line) + ": a quote is not closed"},
    };
    for (const auto& c : cases) {
        MachineRun run = runMachine({"--socket", t.path + "/machine.sock", "--state", t.path + "/state", "--card",
                                     "k1", "--inf", c.inf});
        EXPECT_FALSE(run.ready) << c.reason;
        // A bad installation file ends the program with status 1, whereas bad arguments and
        // refused state folders give 2.
        EXPECT_EQ(run.status, 1) << c.reason;
        EXPECT_NE(run.output.find("ostrel-machine: " + c.reason), std::string::npos) << run.output;
    }
}
