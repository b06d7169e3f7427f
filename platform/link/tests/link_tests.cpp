// The link's messages and socket rules, on socket pairs and temporary paths.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "machinelink/link.h"

namespace {

using namespace machinelink;

// Lays out a header as the parser reads it: type at byte 0, length at 4, id at 8. Nothing is
// checked, so tests can also build headers that must be refused.
std::vector<uint8_t> headerBytes(uint32_t type, uint32_t length, uint64_t id)
{
    return Writer().u32(type).u32(length).u64(id).data();
}

// A connected stream pair for each test: fds[0] is the sending end, fds[1] the receiving one. A
// test that closes an end itself must set it to -1, or TearDown would close that number a second
// time.
struct Pair : ::testing::Test {
    int fds[2] = {-1, -1};
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    void TearDown() override
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    // Writes raw bytes, so a test can cut a message anywhere. The leading :: picks the system's
    // send over the link's own.
    void put(const std::vector<uint8_t>& bytes) const
    {
        ASSERT_EQ(::send(fds[0], bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
};

TEST(MessageParser, APayloadGrowsWithTheBytesThatArrived)
{
    MessageParser parser;
    auto header = headerBytes(uint32_t(Type::IoctlRequest), kMaxPayload, 7);
    EXPECT_EQ(parser.feed(header.data(), header.size()), kHeaderSize);
    ASSERT_EQ(parser.state(), MessageParser::State::Payload);
    EXPECT_EQ(parser.wanted(), kMaxPayload);
    std::vector<uint8_t> some(100, 0xAB);
    EXPECT_EQ(parser.feed(some.data(), some.size()), 100u);
    // A header announcing 1 MiB costs what arrived, not what it announced.
    EXPECT_LT(parser.payload().capacity(), 4096u);
    EXPECT_EQ(parser.wanted(), kMaxPayload - 100);
}

// Both messages lie in one buffer, and each feed() must stop at its part's end: first the header,
// then the three payload bytes.
TEST(MessageParser, TakesNoByteOfTheNextMessage)
{
    auto bytes = headerBytes(uint32_t(Type::ControlRequest), 3, 1);
    bytes.insert(bytes.end(), {'a', 'b', 'c'});
    auto second = headerBytes(uint32_t(Type::EnumerateRequest), 0, 2);
    bytes.insert(bytes.end(), second.begin(), second.end());
    MessageParser parser;
    EXPECT_EQ(parser.feed(bytes.data(), bytes.size()), kHeaderSize);
    EXPECT_EQ(parser.wanted(), 3u);
    // Offered 3 payload bytes and the whole second header, it takes 3.
    EXPECT_EQ(parser.feed(bytes.data() + kHeaderSize, bytes.size() - kHeaderSize), 3u);
    ASSERT_EQ(parser.state(), MessageParser::State::Complete);
    // A complete message takes nothing more, so its header and payload stay readable until
    // reset().
    EXPECT_EQ(parser.feed(bytes.data(), 1), 0u);
    EXPECT_EQ(parser.header().requestId, 1u);
    EXPECT_EQ(parser.payload(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    parser.reset();
    // The second message starts after the first header and its 3 bytes. Its length is 0, so it is
    // complete with its header alone.
    EXPECT_EQ(parser.feed(bytes.data() + kHeaderSize + 3, kHeaderSize), kHeaderSize);
    EXPECT_EQ(parser.state(), MessageParser::State::Complete);
    EXPECT_EQ(parser.header().type, Type::EnumerateRequest);
}

TEST(MessageParser, RefusesUnknownTypesAndOversizedPayloads)
{
    struct Case {
        uint32_t type, length;
        MessageParser::State state;
    } cases[] = {
        {0, 0, MessageParser::State::Bad},
        {uint32_t(Type::SchedulingReply) + 1, 0, MessageParser::State::Bad},
        {uint32_t(Type::SchedulingReply), 0, MessageParser::State::Complete},
        {uint32_t(Type::NeitherIoctlCopyRequest), 0, MessageParser::State::Complete},
        {uint32_t(Type::MapRequest), 0, MessageParser::State::Complete},
        {uint32_t(Type::Refused), 0, MessageParser::State::Complete},
        {uint32_t(Type::NeitherIoctlRequest), 0, MessageParser::State::Complete},
        {uint32_t(Type::CreateRequest), kMaxPayload, MessageParser::State::Payload},
        {uint32_t(Type::CreateRequest), kMaxPayload + 1, MessageParser::State::Bad},
        {uint32_t(Type::CreateRequest), 0xFFFFFFFF, MessageParser::State::Bad},
    };
    for (const auto& c : cases) {
        MessageParser parser;
        auto header = headerBytes(c.type, c.length, 1);
        parser.feed(header.data(), header.size());
        EXPECT_EQ(parser.state(), c.state) << c.type << " " << c.length;
    }
}

// A METHOD_NEITHER control's copies are taken only when they are exactly
// the buffers the request names, small, and of two separate ranges.
TEST(NeitherIoctl, TakesOnlyCopiesThatAreTheNamedSmallBuffers)
{
    auto copyOf = [](uint32_t inLength, uint32_t outLength) {
        NeitherIoctl n;
        n.handle = 7;
        n.code = 0x2f0003;
        n.input = 0x10000;
        n.inputLength = inLength;
        n.output = 0x20000;
        n.outputLength = outLength;
        n.copied = true;
        n.flags = kCopyWritable;
        n.property.assign(inLength, 0xAB);
        n.value.assign(outLength, 0xCD);
        return n;
    };
    struct Case {
        const char* what;
        NeitherIoctl n;
        bool parses;
    } cases[] = {
        {"a GET's copies", copyOf(32, 4), true},
        {"a size query", copyOf(24, 0), true},
        {"the largest copies", copyOf(kNeitherCopyMax, kNeitherCopyMax), true},
        {"a property over the bound", copyOf(kNeitherCopyMax + 1, 4), false},
        {"a value over the bound", copyOf(24, kNeitherCopyMax + 1), false},
    };
    std::vector<Case> table(std::begin(cases), std::end(cases));
    auto changed = [&](const char* what, auto change) {
        Case c{what, copyOf(32, 4), false};
        change(c.n);
        table.push_back(c);
    };
    changed("a property shorter than its length", [](NeitherIoctl& n) { n.property.pop_back(); });
    changed("a value longer than its length", [](NeitherIoctl& n) { n.value.push_back(0); });
    changed("an unknown flag", [](NeitherIoctl& n) { n.flags = 2; });
    changed("overlapping ranges", [](NeitherIoctl& n) { n.output = n.input + 31; });
    changed("a range that wraps around", [](NeitherIoctl& n) { n.output = UINT64_MAX - 2; });
    for (const auto& c : table) {
        NeitherIoctl back;
        EXPECT_EQ(back.parse(Type::NeitherIoctlCopyRequest, c.n.payload()), c.parses) << c.what;
        if (c.parses) {
            EXPECT_EQ(back.payload(), c.n.payload()) << c.what;
            EXPECT_TRUE(back.copied && back.property == c.n.property && back.value == c.n.value) << c.what;
        }
    }
    // Addresses only: no copies; a byte short, a byte more, or another type.
    NeitherIoctl plain = copyOf(32, 4);
    plain.copied = false;
    auto bytes = plain.payload();
    NeitherIoctl back;
    EXPECT_TRUE(back.parse(Type::NeitherIoctlRequest, bytes));
    EXPECT_FALSE(back.copied);
    EXPECT_TRUE(back.property.empty() && back.value.empty());
    EXPECT_EQ(back.inputLength, 32u);
    EXPECT_FALSE(back.parse(Type::NeitherIoctlCopyRequest, bytes));
    EXPECT_FALSE(back.parse(Type::IoctlRequest, bytes));
    bytes.push_back(0);
    EXPECT_FALSE(back.parse(Type::NeitherIoctlRequest, bytes));
    bytes.resize(bytes.size() - 2);
    EXPECT_FALSE(back.parse(Type::NeitherIoctlRequest, bytes));
}

TEST_F(Pair, MessagesArriveWholeWhateverPiecesTheyCameIn)
{
    auto first = headerBytes(uint32_t(Type::ControlRequest), 5, 9);
    // Three bytes end inside the 4-byte type field, so the receiver has to keep a partial header
    // across reads.
    put({first.begin(), first.begin() + 3});
    // Sends the other header bytes and the payload in one write, with a second message right
    // behind. The first receive must leave that one in place for the next.
    std::thread late([&] {
        std::vector<uint8_t> rest(first.begin() + 3, first.end());
        rest.insert(rest.end(), {'h', 'e', 'l', 'l', 'o'});
        put(rest);
        EXPECT_TRUE(send(fds[0], Type::CloseRequest, 10, Writer().u64(42).data()));
    });
    Header h;
    std::vector<uint8_t> payload;
    ASSERT_EQ(receive(fds[1], h, payload), Received::Message);
    EXPECT_EQ(h.type, Type::ControlRequest);
    EXPECT_EQ(h.requestId, 9u);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "hello");
    ASSERT_EQ(receive(fds[1], h, payload), Received::Message);
    EXPECT_EQ(h.requestId, 10u);
    EXPECT_EQ(Reader(payload).u64(), 42u);
    // The thread uses fds[0], so it has to end before that descriptor is closed.
    late.join();
    close(fds[0]);
    fds[0] = -1;
    // The stream ends between two messages, with nothing half read, which is reported as Closed.
    EXPECT_EQ(receive(fds[1], h, payload), Received::Closed);
}

TEST_F(Pair, APartialMessageRunsOutOfTimeAndABadHeaderIsRefused)
{
    // The header promises 1000 bytes and only 10 follow, so the message can never complete.
    auto header = headerBytes(uint32_t(Type::IoctlRequest), 1000, 1);
    put(header);
    put(std::vector<uint8_t>(10, 0));
    Header h;
    std::vector<uint8_t> payload;
    // The connection stays open and silent: only the message bound ends the wait.
    EXPECT_EQ(receive(fds[1], h, payload, {-1, 20}), Received::TimedOut);

    // A new pair, because the first stream was left in the middle of a message.
    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    // Type 99 lies outside the known range; the length is 0, so only the type can cause the
    // refusal.
    auto bad = headerBytes(99, 0, 1);
    ASSERT_EQ(::send(other[0], bad.data(), bad.size(), 0), ssize_t(bad.size()));
    // This has to come first: it consumes the whole header and leaves the stream empty for the
    // silent wait below.
    EXPECT_EQ(receive(other[1], h, payload, {-1, 20}), Received::Bad);
    // Nothing at all: the start bound ends the wait.
    EXPECT_EQ(receive(other[1], h, payload, {20, -1}), Received::TimedOut);
    close(other[0]);
    close(other[1]);
}

TEST_F(Pair, ABoundedSendGivesUpOnAPeerThatDoesNotRead)
{
    std::vector<uint8_t> big(kMaxPayload, 1);
    // Nobody reads fds[1], so the socket buffer fills before the largest payload is through and
    // the bound of 20 ends the send.
    EXPECT_FALSE(send(fds[0], Type::MemWriteRequest, 1, big, 20));
    // One byte over the limit, a length the receiving parser would call Bad.
    EXPECT_FALSE(send(fds[0], Type::MemWriteRequest, 1, std::vector<uint8_t>(kMaxPayload + 1)));
}

TEST_F(Pair, ASpinningReceiveHearsAMessageEarlyOrLateAndLeavesItsTurn)
{
    // A single turn, so a receive that kept it would make the enter() calls below fail.
    Spinners spinners(1, nullptr);
    Header h;
    std::vector<uint8_t> payload;
    // Already there: taken during the spin.
    ASSERT_TRUE(send(fds[0], Type::CloseRequest, 1, Writer().u64(7).data()));
    ASSERT_EQ(receive(fds[1], h, payload, {-1, -1, 1000, &spinners}), Received::Message);
    EXPECT_EQ(h.requestId, 1u);
    // Sent only once the receiver has given up spinning and sleeps in the
    // system (its state in /proc is S): heard all the same.
    std::atomic<pid_t> receiver{0};
    // Waits for the receiver's thread id, then watches that thread until it sleeps, and only then
    // sends.
    std::thread late([&] {
        while (receiver == 0)
            std::this_thread::yield();
        std::string stat = "/proc/self/task/" + std::to_string(receiver) + "/stat";
        for (;;) {
            // Opened anew on each pass, to read the state as it is now.
            std::ifstream in(stat);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The thread's name stands in parentheses and may itself hold spaces or ')', so the
            // last ')' is the one that ends it. The state letter comes two places later: in "12 (a
            // b) S" the ')' is at 7 and the S at 9.
            size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
                break;
            std::this_thread::yield();
        }
        EXPECT_TRUE(send(fds[0], Type::CloseRequest, 2, Writer().u64(8).data()));
    });
    // The thread's id, not the process's, since the path under /proc/self/task is chosen by
    // thread. Storing it releases the sender's first loop.
    receiver = pid_t(gettid());
    ASSERT_EQ(receive(fds[1], h, payload, {-1, -1, 50, &spinners}), Received::Message);
    EXPECT_EQ(h.requestId, 2u);
    EXPECT_EQ(Reader(payload).u64(), 8u);
    late.join();
    EXPECT_TRUE(spinners.enter());  // the turn was given back
    spinners.leave();
    // A closed peer ends a spin too, and the turn is given back.
    close(fds[0]);
    fds[0] = -1;
    EXPECT_EQ(receive(fds[1], h, payload, {-1, -1, 1000000, &spinners}), Received::Closed);
    EXPECT_TRUE(spinners.enter());
    spinners.leave();
}

// Waits until the thread is asleep in the system (its state in /proc is S).
void waitUntilAsleep(pid_t thread)
{
    std::string stat = "/proc/self/task/" + std::to_string(thread) + "/stat";
    for (;;) {
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
            return;
        std::this_thread::yield();
    }
}

// A kept turn goes on from one message to the next without asking the
// count again, and is given back when a spin runs out, before the sleep.
TEST_F(Pair, AKeptTurnLastsFromMessageToMessageUntilASpinRunsOut)
{
    Spinners one(1, nullptr);
    Header h;
    std::vector<uint8_t> payload;
    {
        Spinners::Turn turn(one);
        const Waits waits{-1, -1, 1000, &one, &turn};
        for (uint64_t id : {1, 2}) {
            ASSERT_TRUE(send(fds[0], Type::CloseRequest, id, {}));
            ASSERT_EQ(receive(fds[1], h, payload, waits), Received::Message);
            EXPECT_EQ(h.requestId, id);
            EXPECT_TRUE(turn.held());
            EXPECT_FALSE(one.enter());  // the only turn is still this thread's
        }
        std::atomic<pid_t> receiver{0};
        bool freedBeforeTheSleep = false;
        std::thread late([&] {
            while (receiver == 0)
                std::this_thread::yield();
            waitUntilAsleep(receiver);
            freedBeforeTheSleep = one.enter();
            if (freedBeforeTheSleep)
                one.leave();
            EXPECT_TRUE(send(fds[0], Type::CloseRequest, 3, {}));
        });
        receiver = pid_t(gettid());
        const Waits shortSpin{-1, -1, 50, &one, &turn};
        ASSERT_EQ(receive(fds[1], h, payload, shortSpin), Received::Message);
        late.join();
        EXPECT_TRUE(freedBeforeTheSleep);
        EXPECT_FALSE(turn.held());
        // Taken again by the next spin, and given back as the turn goes.
        ASSERT_TRUE(send(fds[0], Type::CloseRequest, 4, {}));
        ASSERT_EQ(receive(fds[1], h, payload, waits), Received::Message);
        EXPECT_TRUE(turn.held());
    }
    EXPECT_TRUE(one.enter());
    one.leave();
}

// A receive that naps after its spin keeps its turn through the nap, is
// woken by a message that comes meanwhile, and after the nap and the late
// spin gives the turn back and sleeps until the message comes.
TEST_F(Pair, ANappingReceiveWakesForTheMessageOrSleepsAfterItsLateSpin)
{
    Spinners one(1, nullptr);
    Header h;
    std::vector<uint8_t> payload;
    Spinners::Turn turn(one);
    struct Case {
        const char* what;
        int napUs;
        bool sentDuringTheNap;  // else once the turn is given back
    } cases[] = {{"within a nap of a minute", 60'000'000, true}, {"after a nap of 1 ms", 1000, false}};
    uint64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Waits waits{-1, -1, 10, &one, &turn};
        waits.napUs = c.napUs;
        waits.lateSpinUs = 50;
        std::atomic<pid_t> receiver{0};
        bool turnHeldAsleep = false;
        std::thread sender([&] {
            while (receiver == 0)
                std::this_thread::yield();
            for (;;) {
                waitUntilAsleep(receiver);
                bool free = one.enter();
                if (free)
                    one.leave();
                if (c.sentDuringTheNap || free) {
                    turnHeldAsleep = !free;
                    break;
                }
                std::this_thread::yield();
            }
            EXPECT_TRUE(send(fds[0], Type::CloseRequest, ++id, {}));
        });
        receiver = pid_t(gettid());
        ASSERT_EQ(receive(fds[1], h, payload, waits), Received::Message);
        sender.join();
        EXPECT_EQ(h.requestId, id);
        EXPECT_EQ(turnHeldAsleep, c.sentDuringTheNap);
        EXPECT_EQ(turn.held(), c.sentDuringTheNap);
    }
}

TEST_F(Pair, SpinnersAdmitAsManyAsTheirShare)
{
    // A share of 0 admits nobody. With a share of 2 the third enter() is refused, and one leave()
    // makes room for exactly one more.
    Spinners none(0, nullptr), two(2, nullptr);
    EXPECT_FALSE(none.enter());
    EXPECT_TRUE(two.enter());
    EXPECT_TRUE(two.enter());
    EXPECT_FALSE(two.enter());
    two.leave();
    EXPECT_TRUE(two.enter());
    // No room: the receive sleeps at once and still hears the message.
    ASSERT_TRUE(send(fds[0], Type::CloseRequest, 3, {}));
    Header h;
    std::vector<uint8_t> payload;
    ASSERT_EQ(receive(fds[1], h, payload, {-1, -1, 1000000, &none}), Received::Message);
    EXPECT_EQ(h.requestId, 3u);
    EXPECT_GE(Spinners::share(), 1);
}

// No thread spins while the machine's processors all have work: the
// runnable threads are read from the load file (the system's /proc/loadavg).
TEST(Spinners, NoneSpinWhileEveryProcessorHasWork)
{
    char path[] = "/tmp/ostrel-loadavg-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    unsigned processors = std::thread::hardware_concurrency();
    struct Case {
        unsigned running;
        bool spins;
    } cases[] = {{1, true}, {processors - 1, processors > 1}, {processors, false}, {processors * 3, false}};
    for (const auto& c : cases) {
        std::ofstream(path) << "1.00 2.00 3.00 " << c.running << "/900 4242\n";
        Spinners spinners(8, path);  // a new one looks at once
        bool entered = spinners.enter();
        EXPECT_EQ(entered, c.spins) << c.running << " runnable of " << processors;
        if (entered)
            spinners.leave();
    }
    // The process's exchanges are not the others' work: each spinner, and
    // each Worker, stands for two runnable threads (itself and its peer).
    Spinners counting(8, path, 0);  // looks at every enter
    struct Step {
        unsigned running;
        bool spins;
    } steps[] = {{1, true}, {processors + 1, true}, {processors + 4, false}, {processors + 3, true}};
    int in = 0;
    for (const auto& s : steps) {
        std::ofstream(path) << "1.00 2.00 3.00 " << s.running << "/900 4242\n";
        bool entered = counting.enter();
        EXPECT_EQ(entered, s.spins) << s.running << " runnable with " << in << " spinning, of " << processors;
        in += entered;
    }
    {
        Spinners::Worker serving(counting);  // 3 spinners and a worker: 8 runnable threads are the process's
        std::ofstream(path) << "1.00 2.00 3.00 " << processors + 7 << "/900 4242\n";
        EXPECT_TRUE(counting.enter());
        counting.leave();
    }
    std::ofstream(path) << "1.00 2.00 3.00 " << processors + 7 << "/900 4242\n";
    EXPECT_FALSE(counting.enter());  // without the worker, one too many
    for (; in > 0; --in)
        counting.leave();
    // An unreadable file leaves spinning allowed.
    unlink(path);
    Spinners missing(1, path);
    EXPECT_TRUE(missing.enter());
    missing.leave();
}

// The largest message goes through a socket buffer far smaller than it:
// the writes are partial, and the bytes arrive whole and in order.
TEST_F(Pair, ALargeMessageArrivesWholeThroughPartialWrites)
{
    // Linux doubles the size asked for, which is still far below the payload.
    int small = 4096;
    ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::vector<uint8_t> big(kMaxPayload);
    // i * 7 alone repeats every 256 bytes; adding i / 251 shifts each repeat, so a lost or doubled
    // block shows. Byte 0 is 0, while byte 256 is 1792 + 1, cut to 1.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7 + i / 251);
    // Needs its own thread: the send cannot finish until the receiver below drains the socket.
    std::thread writer([&] { EXPECT_TRUE(send(fds[0], Type::MemWriteRequest, 5, big)); });
    Header h;
    std::vector<uint8_t> payload;
    ASSERT_EQ(receive(fds[1], h, payload, {-1, -1, 20}), Received::Message);
    writer.join();
    EXPECT_EQ(h.requestId, 5u);
    EXPECT_TRUE(payload == big);
}

// Counts the entries of /proc/self/fd. "." and ".." and the directory's own descriptor are counted
// too, the same in each call, so only the difference between two calls means anything.
size_t openDescriptors()
{
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d))
        ++n;
    closedir(d);
    return n;
}

// A descriptor rides with the types that carry one, and is the same file at
// the receiver; anywhere else it is closed on arrival, never kept.
TEST_F(Pair, ADescriptorRidesOnlyWithTheTypesThatCarryOne)
{
    int memory = memfd_create("link-test", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    ASSERT_EQ(ftruncate(memory, 4096), 0);
    // Taken with the memory file already open, so any later surplus is a descriptor that receive()
    // or this test failed to close.
    const size_t before = openDescriptors();
    struct Case {
        Type type;
        bool wanted;  // the receiver asks for a descriptor
        bool kept;
    } cases[] = {
        {Type::MapRequest, true, true},
        {Type::EventShareRequest, true, true},
        {Type::MapRequest, false, false},
        {Type::MemWriteRequest, true, false},
        {Type::CloseRequest, true, false},
    };
    for (const auto& c : cases) {
        // The descriptor goes out with each type, also those that carry none, so that the
        // receiving side has to drop it.
        ASSERT_TRUE(send(fds[0], c.type, 5, Writer().u64(4096).data(), -1, memory));
        Header h;
        std::vector<uint8_t> payload;
        // Neither a descriptor nor -1, so the -1 expected below proves that receive() wrote it.
        int passed = -2;
        ASSERT_EQ(receive(fds[1], h, payload, {}, c.wanted ? &passed : nullptr), Received::Message);
        EXPECT_EQ(h.type, c.type);
        EXPECT_EQ(Reader(payload).u64(), 4096u);
        // With nowhere to put the descriptor there is nothing to look at here; had it stayed open,
        // the count after the loop would show it.
        if (!c.wanted)
            continue;
        if (!c.kept) {
            EXPECT_EQ(passed, -1) << uint32_t(c.type);
            continue;
        }
        ASSERT_GE(passed, 0);
        // The same pages: what one side writes the other reads.
        auto* a = static_cast<uint32_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0));
        // The received number differs from the sent one but refers to the same memory file, so a
        // shared mapping of each shows the same pages.
        auto* b = static_cast<uint32_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, passed, 0));
        ASSERT_NE(a, MAP_FAILED);
        ASSERT_NE(b, MAP_FAILED);
        a[7] = 0xC0FFEEu;
        EXPECT_EQ(b[7], 0xC0FFEEu);
        munmap(a, 4096);
        munmap(b, 4096);
        // A descriptor handed over belongs to the caller, who must close it.
        close(passed);
    }
    EXPECT_EQ(openDescriptors(), before);
    close(memory);
}

TEST(SocketPath, FollowsTheEnvironmentInOrder)
{
    const char* saved[] = {getenv("OSTREL_MACHINE"), getenv("XDG_RUNTIME_DIR")};
    // Copied before the first setenv, which may invalidate what getenv returned. Afterwards the
    // saved pointers only tell whether a variable was set.
    std::string keep[2] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
    setenv("OSTREL_MACHINE", "/x/m.sock", 1);
    setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    EXPECT_EQ(socketPath(), "/x/m.sock");
    // An empty value counts as unset, so the runtime folder is next in line.
    setenv("OSTREL_MACHINE", "", 1);
    EXPECT_EQ(socketPath(), "/run/user/7/ostrel/machine.sock");
    unsetenv("XDG_RUNTIME_DIR");
    // With neither variable the path carries the user id, which keeps users apart in the shared
    // /tmp.
    EXPECT_EQ(socketPath(), "/tmp/ostrel-" + std::to_string(getuid()) + "/machine.sock");
    // Puts the environment back for later tests in this process; a variable that was unset is
    // removed again, not left empty.
    for (int i = 0; i < 2; ++i) {
        const char* name = i == 0 ? "OSTREL_MACHINE" : "XDG_RUNTIME_DIR";
        if (saved[i])
            setenv(name, keep[i].c_str(), 1);
        else
            unsetenv(name);
    }
}

TEST(Connect, FailsWhereNothingListens)
{
    EXPECT_EQ(connect("/nonexistent-ostrel-folder/machine.sock"), -1);
    // Linux leaves 108 bytes for the path, so 200 characters must fail and not be cut to some
    // other name.
    EXPECT_EQ(connect(std::string(200, 'x')), -1);  // longer than a socket address holds
}

}  // namespace
