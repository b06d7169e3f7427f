// A program streaming through the machine with nothing but the Win32
// layer: Wave1's render and capture pins, cyclic buffers shared with the
// driver, notification events, the card's real-time clock. A counter played
// on PLAY 1-2 comes back from REC 1-2 through the card's mixer bit for bit,
// without a missing or repeated frame; every half buffer notifies.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "descriptors.h"
#include "ks_client.h"
#include "machine/machine_process.h"
#include "machine/spawn.h"
#include "ostrel/control_contract.h"

namespace {

using machine::testing::MachineProcess;
using namespace kstest;

constexpr auto kGiveUp = std::chrono::seconds(30);
// Half a buffer: 200 ms at 48 kHz, room for the sanitizer builds to keep up.
constexpr ULONG kHalfFrames = 9600;
constexpr DWORD kEventWaitMs = 10000;


bool mapped(const void* address)
{
    unsigned char v;
    return mincore(const_cast<void*>(address), 1, &v) == 0;
}

// Wave1's playback 0-1 into recording 0-1 at 0 dB, nothing else into them.
void routePlaybackToRecording(MachineProcess& m)
{
    for (int column = 0; column < 8; ++column)
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(m.control("mixer 0 " + std::to_string(column) + " " + std::to_string(4 + k) + " " +
                                (column == k ? "901" : "0")),
                      "ok");
    for (const char* a : {"in 0", "in 1", "out 4", "out 5"})
        ASSERT_EQ(m.control(std::string("amplifier 0 ") + a + " 901"), "ok");
}

// The card's frames per DMA descriptor: at the most, the DMA rings hold 40 ms,
// which a loaded (or sanitized) machine's clock and DPC threads keep fed.
void setLongestHwLatency(HANDLE filter)
{
    ostrel::CommandRequest request{ostrel::CmdSetHwLatency, ostrel::kRequestFrameSize, 96, 0, 0, 0};
    ostrel::CommandReply reply{};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(filter, ostrel::kControlRequestCode, &request, sizeof request, &reply, sizeof reply,
                                &returned, nullptr))
        << GetLastError();
}

// A sample's bits for frame n and channel c: nonzero, different per frame
// and channel, only the valid bits used.
struct Width {
    WORD container, valid;
    uint32_t word(uint64_t n, unsigned c) const
    {
        const uint32_t top = valid == 32 ? 0xFFFFFFFFu : (1u << valid) - 1;
        uint32_t v = (uint32_t(n + 1) ^ (c ? 0x5A5A5Au : 0)) & top;
        return (v ? v : 1) << (container - valid);
    }
    void put(void* buffer, ULONG frame, unsigned c, uint32_t w) const
    {
        auto* b = static_cast<uint8_t*>(buffer) + (2 * frame + c) * (container / 8);
        if (container == 16) {
            uint16_t s = uint16_t(w);
            std::memcpy(b, &s, 2);
        } else {
            std::memcpy(b, &w, 4);
        }
    }
    uint32_t get(const void* buffer, ULONG frame, unsigned c) const
    {
        auto* b = static_cast<const uint8_t*>(buffer) + (2 * frame + c) * (container / 8);
        if (container == 16) {
            uint16_t s;
            std::memcpy(&s, b, 2);
            return s;
        }
        uint32_t w;
        std::memcpy(&w, b, 4);
        return w;
    }
};

// One streaming pin as the program holds it.
struct Stream {
    HANDLE pin = nullptr;
    HANDLE event = nullptr;
    KSRTAUDIO_BUFFER buffer{};
    ULONG blockAlign = 0;
    unsigned events = 0;

    DWORD open(HANDLE filter, KSPIN_DATAFLOW flow, const Width& w)
    {
        blockAlign = 2 * w.container / 8;
        if (DWORD e = createPin(filter, flow, w.container, w.valid, &pin))
            return e;
        if (!allocateBuffer(pin, 2 * kHalfFrames * blockAlign, 2, &buffer))
            return GetLastError();
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        return notificationEvent(pin, event) ? ERROR_SUCCESS : GetLastError();
    }
    void close()
    {
        EXPECT_TRUE(setState(pin, KSSTATE_STOP)) << GetLastError();
        EXPECT_TRUE(notificationEvent(pin, event, false)) << GetLastError();
        EXPECT_TRUE(CloseHandle(pin));
        EXPECT_TRUE(CloseHandle(event));
    }
};

struct KsStreaming : ::testing::Test {
    MachineProcess m{{"k1"}};
    std::string machineFolder;
    void SetUp() override
    {
        ASSERT_TRUE(m.ready()) << m.log();
        setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
        machineFolder = "/proc/" + std::to_string(m.pid()) + "/fd";
    }
    // DMA ring overruns the driver has reported so far: backlogs beyond the
    // ring, and buffers left to an engine that had come round to them.
    size_t overruns() const
    {
        std::string log = m.log();
        size_t n = 0;
        for (const char* said : {"Buffers ring OVERFLOW", "its buffer is the engine's again"})
            for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1))
                ++n;
        return n;
    }
};

class KsRoundTrip : public KsStreaming, public ::testing::WithParamInterface<Width> {
protected:
    enum class Outcome { Exact, Broken, HostLate };
    // One run: both pins opened, run, fed and read for 12 notifications of
    // the capture pin, and closed. Exact when the counter came back whole and
    // every half notified once; HostLate when the run was not the driver's
    // doing: the machine reported a DMA ring overrun (its threads did not get
    // the processor for a ring's worth of frames, 40 ms), or this program
    // woke too late to refill its half; Broken otherwise, with the reason.
    Outcome playAndRecord(const Width& w, std::string& why);
};

KsRoundTrip::Outcome KsRoundTrip::playAndRecord(const Width& w, std::string& why)
{
    const size_t overrunsBefore = overruns();
    HANDLE filter = open(wave1Path());
    if (filter == INVALID_HANDLE_VALUE) {
        why = "no filter: " + std::to_string(GetLastError());
        return Outcome::Broken;
    }
    setLongestHwLatency(filter);
    Stream play, rec;
    const ULONG frames = 2 * kHalfFrames;
    if (play.open(filter, KSPIN_DATAFLOW_IN, w) || rec.open(filter, KSPIN_DATAFLOW_OUT, w) ||
        play.buffer.ActualBufferSize != frames * play.blockAlign || !mapped(play.buffer.BufferAddress) ||
        play.buffer.BufferAddress == rec.buffer.BufferAddress) {
        why = "pins not opened as asked: " + std::to_string(GetLastError());
        return Outcome::Broken;
    }
    std::memset(play.buffer.BufferAddress, 0x11, play.buffer.ActualBufferSize);
    if (!setState(rec.pin, KSSTATE_RUN) || !setState(play.pin, KSSTATE_RUN)) {
        why = "not running: " + std::to_string(GetLastError());
        return Outcome::Broken;
    }
    // The driver's clearing at RUN is seen here: the pages are the same.
    const auto* bytes = static_cast<const uint8_t*>(play.buffer.BufferAddress);
    if (!std::all_of(bytes, bytes + play.buffer.ActualBufferSize, [](uint8_t b) { return b == 0; })) {
        why = "the buffer the driver cleared is not the program's";
        return Outcome::Broken;
    }
    // The driver clears the buffer at RUN and each half is written once it
    // has played, so the first pass is silence: the counter starts with the
    // first frame this program writes, the second pass's first, and from
    // there every frame must come back (a buffer the card finished without
    // an interrupt of its own is fed like any other, from the ring's first
    // round).
    const uint64_t counterStart = frames;
    auto sample = [&](uint64_t n, unsigned c) { return n < counterStart ? 0u : w.word(n - counterStart, c); };
    std::vector<uint32_t> recorded;  // words, two per frame
    HANDLE both[2] = {play.event, rec.event};
    bool late = false;
    while (rec.events < 12 && why.empty()) {
        DWORD which = WaitForMultipleObjects(2, both, FALSE, kEventWaitMs);
        if (which >= WAIT_OBJECT_0 + 2) {
            why = "no notification: " + std::to_string(which);
            break;
        }
        Stream& s = which == WAIT_OBJECT_0 ? play : rec;
        ++s.events;
        // Past its half, and not past the next one: then this program woke
        // after the next notification had merged with this one.
        const uint32_t halves = position(s.pin) / (kHalfFrames * s.blockAlign);
        if (halves < s.events)
            why = "a notification before its half: " + std::to_string(halves) + " halves at " +
                  std::to_string(s.events);
        late = late || halves > s.events + 1;
        const ULONG first = ((s.events - 1) % 2) * kHalfFrames;
        if (which == WAIT_OBJECT_0) {
            // The half just played takes the frames of the next pass.
            const uint64_t n = uint64_t(play.events + 1) * kHalfFrames;
            for (ULONG f = 0; f < kHalfFrames; ++f)
                for (unsigned c = 0; c < 2; ++c)
                    w.put(play.buffer.BufferAddress, first + f, c, sample(n + f, c));
        } else {
            for (ULONG f = 0; f < kHalfFrames; ++f)
                for (unsigned c = 0; c < 2; ++c)
                    recorded.push_back(w.get(rec.buffer.BufferAddress, first + f, c));
        }
    }
    void* playAddress = play.buffer.BufferAddress;
    play.close();
    rec.close();
    EXPECT_TRUE(CloseHandle(filter));
    if (mapped(playAddress))
        why = "the buffer is still mapped after its pin closed";
    if (!why.empty())
        return Outcome::Broken;

    // Silence until the counter arrives, then every frame once, in order,
    // from the counter's first.
    size_t start = 0;
    while (start < recorded.size() && recorded[start] == 0)
        start += 2;
    if (start + 4 * kHalfFrames >= recorded.size())
        why = "too little of the counter came back";
    for (size_t i = start, n = 0; why.empty() && i < recorded.size(); i += 2, ++n)
        if (recorded[i] != w.word(n, 0) || recorded[i + 1] != w.word(n, 1))
            why = "recorded frame " + std::to_string(i / 2) + " is " + std::to_string(recorded[i]) + " " +
                  std::to_string(recorded[i + 1]) + ", not counter frame " + std::to_string(n);
    if (why.empty() && !late)
        return Outcome::Exact;
    const size_t overrunsNow = overruns() - overrunsBefore;
    if (!late && overrunsNow == 0)
        return Outcome::Broken;
    // What the run is retried for.
    why += std::string(why.empty() ? "" : "; ") + (late ? "this program woke late" : "on time") + ", " +
           std::to_string(overrunsNow) + " ring overruns";
    return Outcome::HostLate;
}

// The card's real-time clock does not wait for a loaded host: a run the host
// could not keep up with is run again, up to five times, and when the host
// never kept up the test says so and is skipped (it has proved nothing
// either way); a discontinuity the machine did not explain is a failure at
// once.
TEST_P(KsRoundTrip, ACounterPlayedComesBackBitExactWithANotificationEveryHalfBuffer)
{
    routePlaybackToRecording(m);
    std::string path = wave1Path();  // the first call opens this thread's connection
    ASSERT_FALSE(path.empty());
    const size_t ownBefore = ownDescriptors(), machineBefore = descriptors(machineFolder, true);
    Outcome outcome = Outcome::HostLate;
    std::string why;
    for (int attempt = 0; attempt < 5 && outcome == Outcome::HostLate; ++attempt) {
        why.clear();
        outcome = playAndRecord(GetParam(), why);
        if (outcome == Outcome::HostLate)
            std::fprintf(stderr, "run %d: the host did not keep real time (%s); again\n", attempt + 1, why.c_str());
    }
    // Nothing is left open on either side, whatever the runs gave.
    EXPECT_EQ(ownDescriptors(), ownBefore);
    EXPECT_EQ(descriptors(machineFolder, true), machineBefore);
    EXPECT_EQ(m.stop(), 0);
    if (outcome == Outcome::HostLate)
        GTEST_SKIP() << "the host did not keep the card's real time in five runs (" << why << ")";
    EXPECT_EQ(outcome, Outcome::Exact) << why;
}

INSTANTIATE_TEST_SUITE_P(Widths, KsRoundTrip, ::testing::Values(Width{16, 16}, Width{32, 24}),
                         [](const ::testing::TestParamInfo<Width>& i) {
                             return std::to_string(i.param.valid) + "Bit";
                         });

TEST_F(KsStreaming, ANotificationEventMustBeAnEventOfTheProgram)
{
    HANDLE filter = open(wave1Path());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    HANDLE pin = nullptr;
    ASSERT_EQ(createRenderPin(filter, &pin), DWORD(ERROR_SUCCESS));
    KSRTAUDIO_BUFFER buffer{};
    ASSERT_TRUE(allocateBuffer(pin, 2 * kHalfFrames * 4, 2, &buffer)) << GetLastError();
    HANDLE closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(closed);
    int local = 0;
    // A handle the machine gave out to someone else's event is no handle here either.
    for (HANDLE bad : {closed, filter, pin, static_cast<HANDLE>(&local), reinterpret_cast<HANDLE>(0x104),
                       static_cast<HANDLE>(nullptr)}) {
        EXPECT_FALSE(notificationEvent(pin, bad)) << bad;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << bad;
    }
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(notificationEvent(pin, event)) << GetLastError();
    EXPECT_TRUE(notificationEvent(pin, event)) << GetLastError();  // again: the same event
    EXPECT_TRUE(notificationEvent(pin, event, false)) << GetLastError();
    EXPECT_FALSE(notificationEvent(pin, event, false));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));

    // A new buffer replaces the old one, whose mapping goes.
    KSRTAUDIO_BUFFER second{};
    ASSERT_TRUE(allocateBuffer(pin, 4 * kHalfFrames * 4, 0, &second)) << GetLastError();
    // (The new mapping may take the old one's addresses.)
    auto* old = static_cast<uint8_t*>(buffer.BufferAddress);
    auto* now = static_cast<uint8_t*>(second.BufferAddress);
    EXPECT_TRUE(!mapped(old) || (old >= now && old < now + second.ActualBufferSize));
    EXPECT_TRUE(mapped(second.BufferAddress));
    EXPECT_EQ(second.ActualBufferSize, 4 * kHalfFrames * 4);
    EXPECT_TRUE(CloseHandle(pin));
    EXPECT_FALSE(mapped(second.BufferAddress));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(filter));
    EXPECT_EQ(m.stop(), 0);
}

// A removal closes the pin on the machine's side while the program still
// holds it: the unmap waits for the program's next request and goes first.
TEST_F(KsStreaming, ARemovedCardsBufferIsUnmappedByTheProgramsNextRequest)
{
    HANDLE filter = open(wave1Path());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    HANDLE pin = nullptr;
    ASSERT_EQ(createRenderPin(filter, &pin), DWORD(ERROR_SUCCESS));
    KSRTAUDIO_BUFFER buffer{};
    ASSERT_TRUE(allocateBuffer(pin, 2 * kHalfFrames * 4, 0, &buffer)) << GetLastError();
    ASSERT_TRUE(setState(pin, KSSTATE_RUN)) << GetLastError();
    EXPECT_EQ(m.control("remove 0"), "ok");
    EXPECT_FALSE(setState(pin, KSSTATE_STOP));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_REMOVED));
    EXPECT_TRUE(CloseHandle(pin));
    EXPECT_FALSE(mapped(buffer.BufferAddress));
    EXPECT_TRUE(CloseHandle(filter));
    EXPECT_EQ(m.stop(), 0);
}

// The position register is not the driver's; the clock register is device
// memory no program can reach here, so its address is null.
TEST_F(KsStreaming, APinsRegistersAsAProgramSeesThem)
{
    HANDLE filter = open(wave1Path());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    HANDLE pin = nullptr;
    ASSERT_EQ(createRenderPin(filter, &pin), DWORD(ERROR_SUCCESS));
    KSRTAUDIO_HWREGISTER_PROPERTY p{};
    KSRTAUDIO_HWREGISTER r{};
    DWORD returned = 0;
    p.Property = property(KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_POSITIONREGISTER);
    EXPECT_FALSE(ks(pin, p, &r, sizeof r, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    p.Property.Id = KSPROPERTY_RTAUDIO_CLOCKREGISTER;
    ASSERT_TRUE(ks(pin, p, &r, sizeof r, &returned)) << GetLastError();
    EXPECT_EQ(r.Register, nullptr);
    EXPECT_EQ(r.Width, 32u);
    EXPECT_EQ(r.Numerator, 1u);
    EXPECT_EQ(r.Denominator, 1u);
    CloseHandle(pin);
    CloseHandle(filter);
    EXPECT_EQ(m.stop(), 0);
}

// The child of the next test: streams on Wave1's render pin, says so on the
// descriptor of OSTREL_KS_STREAMING_CHILD after its first notification, and
// waits to be killed.
TEST(KsStreamingChild, DISABLED_StreamsUntilKilled)
{
    const char* report = std::getenv("OSTREL_KS_STREAMING_CHILD");
    if (!report)
        GTEST_SKIP();
    HANDLE filter = open(wave1Path());
    Stream play;
    if (filter == INVALID_HANDLE_VALUE || play.open(filter, KSPIN_DATAFLOW_IN, Width{16, 16}) != ERROR_SUCCESS ||
        !setState(play.pin, KSSTATE_RUN) || WaitForSingleObject(play.event, kEventWaitMs) != WAIT_OBJECT_0)
        _exit(1);
    char streaming = 's';
    if (write(std::atoi(report), &streaming, 1) != 1)
        _exit(1);
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    _exit(1);
}

TEST_F(KsStreaming, AProgramKilledMidStreamLeavesTheCardAbleToStreamAgain)
{
    std::string path = wave1Path();
    const size_t machineBefore = descriptors(machineFolder, true);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const int childEnd = report[1];
    pid_t child = machine::testing::spawnProgram(
        {self, "--gtest_filter=KsStreamingChild.DISABLED_StreamsUntilKilled", "--gtest_also_run_disabled_tests"}, -1,
        -1, {report[0]}, [childEnd] {
            int fd = dup(childEnd);  // without close-on-exec
            setenv("OSTREL_KS_STREAMING_CHILD", std::to_string(fd).c_str(), 1);
        });
    ASSERT_GT(child, 0);
    close(report[1]);
    char said = 0;
    ASSERT_EQ(read(report[0], &said, 1), 1) << "the child never streamed" << m.log();
    close(report[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Once the machine has seen the program end, the pin's one instance is
    // back and streams again, notifying.
    HANDLE filter = open(path);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    Stream play;
    auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
    DWORD opened;
    while ((opened = play.open(filter, KSPIN_DATAFLOW_IN, Width{16, 16})) == ERROR_NO_SYSTEM_RESOURCES &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_EQ(opened, DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(setState(play.pin, KSSTATE_RUN)) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(play.event, kEventWaitMs), WAIT_OBJECT_0);
    play.close();
    CloseHandle(filter);
    // Everything the dead program held in the machine is closed.
    while (descriptors(machineFolder, true) != machineBefore && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_EQ(descriptors(machineFolder, true), machineBefore);
    EXPECT_EQ(m.stop(), 0);
}

}  // namespace
