// The socket between programs and the machine, through the real Win32
// layer, against a socket server on a temporary path with a small stand-in
// driver (the card's driver has its own tests).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "descriptors.h"
#include "discovery.h"
#include "ksmedia.h"
#include "machine/socket_server.h"
#include "machinelink/link.h"
#include "nthost/io.h"
#include "ostrel/control_contract.h"
#include "setupapi.h"
#include "windows.h"

namespace {

namespace ml = machinelink;

// How long a test waits for something that must happen before it gives up
// (and fails): far above what any machine needs, only there so that a broken
// machine fails the test instead of hanging it.
constexpr auto kGiveUp = std::chrono::seconds(30);

// The stand-in driver: the request frame's command picks what it does.
//  CmdSetHwLatency: echo arg0 and the requesting thread's id; with arg1 = 1
//    first wait until the test lets it go (a request the test holds)
//  CmdWriteFlash: copy arg1 bytes from the user buffer into the reply
//  CmdReadFlash: write arg1 bytes of 0x5A to the user buffer
struct Extension {
    std::atomic<int> creates{0};
    KGUARDED_MUTEX mutex;  // serialises requests like a card's command mutex
    volatile LONG inside = 0;
    std::atomic<bool> overlap{false};
    std::atomic<NTSTATUS> writeFlashStatus{STATUS_PENDING};  // of the last CmdWriteFlash
    std::atomic<NTSTATUS> readFlashStatus{STATUS_PENDING};   // of the last CmdReadFlash

    // Closes, observable without polling.
    std::mutex lock;
    std::condition_variable changed;
    int closes = 0;
    void closed()
    {
        std::lock_guard<std::mutex> guard(lock);
        ++closes;
        changed.notify_all();
    }
    int closeCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return closes;
    }
    // A held request: in the driver until letGo().
    bool held = false, released = false;
    void hold()
    {
        std::unique_lock<std::mutex> guard(lock);
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    }
    bool waitForHeld()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kGiveUp, [&] { return held; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    bool waitForCloses(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kGiveUp, [&] { return closes >= n; });
    }
};

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS onCreate(PDEVICE_OBJECT d, PIRP irp)
{
    ++static_cast<Extension*>(d->DeviceExtension)->creates;
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS onClose(PDEVICE_OBJECT d, PIRP irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CLOSE)
        static_cast<Extension*>(d->DeviceExtension)->closed();
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS onControl(PDEVICE_OBJECT d, PIRP irp)
{
    auto* ext = static_cast<Extension*>(d->DeviceExtension);
    auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    if (p.IoControlCode != ostrel::kControlRequestCode)
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    if (p.InputBufferLength < ostrel::kRequestFrameSize || p.OutputBufferLength < ostrel::kReplyFrameSize)
        return complete(irp, STATUS_BUFFER_TOO_SMALL);
    ostrel::CommandRequest request;
    std::memcpy(&request, irp->AssociatedIrp.SystemBuffer, sizeof request);
    auto* reply = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    std::memset(reply, 0, ostrel::kReplyFrameSize);
    uint8_t* payload = reply + ostrel::kReplyPayloadOffset;
    auto* buffer = reinterpret_cast<void*>(request.buffer);
    if (request.command == ostrel::CmdSetHwLatency && request.arg1 == 1)
        ext->hold();
    KeAcquireGuardedMutex(&ext->mutex);
    if (InterlockedIncrement(&ext->inside) != 1)
        ext->overlap = true;
    NTSTATUS status = STATUS_SUCCESS;
    if (request.command == ostrel::CmdSetHwLatency) {
        HANDLE thread = PsGetCurrentThreadId();
        std::memcpy(payload, &request.arg0, 4);
        std::memcpy(payload + 8, &thread, 8);
    } else if (request.command == ostrel::CmdWriteFlash && request.arg1 <= 256) {
        status = ProbeForRead(buffer, request.arg1, 1);
        if (NT_SUCCESS(status))
            status = MmCopyFromUser(payload, buffer, request.arg1);
        ext->writeFlashStatus = status;
    } else if (request.command == ostrel::CmdReadFlash && request.arg1 <= 256) {
        uint8_t pattern[256];
        std::memset(pattern, 0x5A, sizeof pattern);
        status = ProbeForWrite(buffer, request.arg1, 1);
        if (NT_SUCCESS(status))
            status = MmCopyToUser(buffer, pattern, request.arg1);
        ext->readFlashStatus = status;
    } else {
        status = STATUS_INVALID_PARAMETER;
    }
    InterlockedDecrement(&ext->inside);
    KeReleaseGuardedMutex(&ext->mutex);
    return complete(irp, status, NT_SUCCESS(status) ? ostrel::kReplyFrameSize : 0);
}

struct Machine : ::testing::Test {
    char folder[64] = "/tmp/ostrel-socket-test-XXXXXX";
    std::string path;
    PDRIVER_OBJECT driver = nthost::io::createDriver(u"ostrel_driver");
    PDEVICE_OBJECT cards[2] = {};
    PDEVICE_OBJECT onboard = nullptr;
    machine::DeviceDirectory directory;
    std::shared_ptr<machine::NodeState> nodes[2];
    std::unique_ptr<machine::SocketServer> server;

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(folder), nullptr);
        path = std::string(folder) + "/machine.sock";
        setenv("OSTREL_MACHINE", path.c_str(), 1);
        driver->MajorFunction[IRP_MJ_CREATE] = onCreate;
        driver->MajorFunction[IRP_MJ_CLOSE] = onClose;
        driver->MajorFunction[IRP_MJ_CLEANUP] = onClose;
        driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = onControl;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &cards[i]),
                      STATUS_SUCCESS);
            auto* ext = new (cards[i]->DeviceExtension) Extension;
            KeInitializeGuardedMutex(&ext->mutex);
            machine::DeviceNode node;
            node.instanceId = "PCI\\VEN_10EE&DEV_7011&SUBSYS_0040" + std::to_string(i) + "\\4&1";
            node.service = "ostrel_driver";
            node.interfaces = {{KSCATEGORY_AUDIO, "\\\\?\\pci#ostrel#" + std::to_string(i) + "#{audio}\\wave1"}};
            node.device = cards[i];
            nodes[i] = directory.publish(node);
        }
        ASSERT_EQ(IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &onboard),
                  STATUS_SUCCESS);
        new (onboard->DeviceExtension) Extension;
        directory.publish({"HDAUDIO\\FUNC_01&VEN_10EC\\4&2", "HdAudAddService",
                           {{KSCATEGORY_AUDIO, "\\\\?\\hdaudio#func_01#{audio}\\speakers"}}, onboard});
        restart();
    }

    // A new server on the same path, with these limits and thread starter.
    void restart(machine::SocketLimits limits = {}, machine::SocketServer::ThreadStarter starter = {})
    {
        server.reset();
        server = std::make_unique<machine::SocketServer>(directory, path, limits);
        if (starter)
            server->setThreadStarter(std::move(starter));
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }

    void TearDown() override
    {
        server->stop();
        for (auto* d : {cards[0], cards[1], onboard})
            if (d)
                IoDeleteDevice(d);
        nthost::io::deleteDriver(driver);
        rmdir(folder);
    }

    Extension& ext(int i) { return *static_cast<Extension*>(cards[i]->DeviceExtension); }

    static HANDLE open(const std::string& p)
    {
        return CreateFileA(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    static BOOL command(HANDLE h, uint32_t code, uint32_t arg0, uint32_t arg1, const void* pointer, uint8_t* reply,
                        DWORD inSize = ostrel::kRequestFrameSize, DWORD outSize = ostrel::kReplyFrameSize)
    {
        ostrel::CommandRequest request{code, ostrel::kRequestFrameSize, arg0, arg1, 0,
                                       reinterpret_cast<uint64_t>(pointer)};
        DWORD returned = 0;
        return DeviceIoControl(h, ostrel::kControlRequestCode, &request, inSize, reply, outSize, &returned, nullptr);
    }
};

TEST_F(Machine, DiscoveryFindsTheTwoCardsAndNotTheForeignDevice)
{
    auto paths = ostrelInterfaces();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "\\\\?\\pci#ostrel#0#{audio}\\wave1");
    EXPECT_EQ(paths[1], "\\\\?\\pci#ostrel#1#{audio}\\wave1");
    // The foreign device is there, under the same class.
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 2, &info));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 3, &info));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(Machine, CommandRoundTripAndShortBuffers)
{
    HANDLE h = open(ostrelInterfaces()[1]);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ext(1).creates, 1);
    uint8_t reply[ostrel::kReplyFrameSize];
    ASSERT_TRUE(command(h, ostrel::CmdSetHwLatency, 0xBEEF, 0, nullptr, reply));
    uint32_t echoed;
    std::memcpy(&echoed, reply + ostrel::kReplyPayloadOffset, 4);
    EXPECT_EQ(echoed, 0xBEEFu);
    EXPECT_FALSE(command(h, ostrel::CmdSetHwLatency, 0, 0, nullptr, reply, ostrel::kRequestFrameSize - 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(command(h, ostrel::CmdSetHwLatency, 0, 0, nullptr, reply, ostrel::kRequestFrameSize,
                         ostrel::kReplyFrameSize - 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(command(h, 99, 0, 0, nullptr, reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ext(1).closeCount(), 1);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Machine, UserPointersAreReadAndWrittenInTheProgramsMemory)
{
    HANDLE h = open(ostrelInterfaces()[0]);
    uint8_t reply[ostrel::kReplyFrameSize];
    const char source[] = "flash page";
    ASSERT_TRUE(command(h, ostrel::CmdWriteFlash, 0, sizeof source, source, reply));
    EXPECT_STREQ(reinterpret_cast<char*>(reply + ostrel::kReplyPayloadOffset), "flash page");
    uint8_t destination[16] = {};
    ASSERT_TRUE(command(h, ostrel::CmdReadFlash, 0, 8, destination, reply));
    EXPECT_EQ(destination[7], 0x5A);
    EXPECT_EQ(destination[8], 0);
    // Unmapped, above the user limit, and read-only memory.
    EXPECT_FALSE(command(h, ostrel::CmdWriteFlash, 0, 16, reinterpret_cast<void*>(0x10), reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
    EXPECT_FALSE(command(h, ostrel::CmdWriteFlash, 0, 16, reinterpret_cast<void*>(0xFFFF800000000000ull), reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
    EXPECT_FALSE(command(h, ostrel::CmdReadFlash, 0, 4, "read-only", reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
    CloseHandle(h);
}

// A handle closed on one thread while another thread's call on it waits
// for the machine: the call ends with its reply, the handle is gone for
// every later call at once, and the machine closes it after the call.
TEST_F(Machine, AHandleClosedDuringACallOnItLastsUntilTheCallEnds)
{
    HANDLE h = open(ostrelInterfaces()[0]);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    uint8_t reply[ostrel::kReplyFrameSize] = {};
    BOOL called = FALSE;
    std::thread caller([&] { called = command(h, ostrel::CmdSetHwLatency, 4711, 1, nullptr, reply); });
    ASSERT_TRUE(ext(0).waitForHeld());
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    uint8_t other[ostrel::kReplyFrameSize];
    EXPECT_FALSE(command(h, ostrel::CmdSetHwLatency, 1, 0, nullptr, other));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ext(0).closeCount(), 0);  // CloseHandle returned without closing it in the machine
    ext(0).letGo();
    caller.join();
    EXPECT_TRUE(called);
    uint32_t echoed = 0;
    std::memcpy(&echoed, reply + ostrel::kReplyPayloadOffset, 4);
    EXPECT_EQ(echoed, 4711u);
    EXPECT_TRUE(ext(0).waitForCloses(1));
}

// A thread that has called on a handle (and remembers it) finds it closed
// by another thread on its very next call, and a close with no call in
// flight reaches the machine before CloseHandle returns.
TEST_F(Machine, AHandleClosedOnAnotherThreadFailsOnTheNextCall)
{
    HANDLE h = open(ostrelInterfaces()[0]);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::promise<void> called, closed;
    DWORD secondError = 0;
    BOOL first = FALSE, second = TRUE;
    std::thread user([&] {
        uint8_t reply[ostrel::kReplyFrameSize];
        first = command(h, ostrel::CmdSetHwLatency, 1, 0, nullptr, reply);
        called.set_value();
        closed.get_future().wait();
        second = command(h, ostrel::CmdSetHwLatency, 2, 0, nullptr, reply);
        secondError = GetLastError();
    });
    called.get_future().wait();
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ext(0).closeCount(), 1);
    closed.set_value();
    user.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(secondError, DWORD(ERROR_INVALID_HANDLE));
}

// Threads calling on handles that another thread closes meanwhile, the
// calls' lookups racing the closes (a notification-event registration
// between the lookup and the request, one more exchange, widens the race):
// each call either runs on the open handle or finds it closed.
TEST_F(Machine, CallsRacingTheirHandlesCloseNeverUseAClosedOne)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY registration{};
    registration.Property.Set = KSPROPSETID_RtAudio;
    registration.Property.Id = KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT;
    registration.Property.Flags = KSPROPERTY_TYPE_GET;
    registration.NotificationEvent = event;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        HANDLE h = open(ostrelInterfaces()[0]);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::atomic<bool> started{false};
        std::atomic<int> unexpected{0};
        auto calls = [&] {
            for (;;) {
                DWORD returned = 0;
                BOOL ok = DeviceIoControl(h, IOCTL_KS_PROPERTY, &registration, sizeof registration, nullptr, 0,
                                          &returned, nullptr);
                started = true;
                DWORD error = GetLastError();
                if (!ok && error == ERROR_INVALID_HANDLE)
                    return;
                // The stand-in driver refuses every code but the card's.
                if (ok || error != ERROR_INVALID_FUNCTION)
                    ++unexpected;
            }
        };
        std::thread a(calls), b(calls);
        while (!started)
            std::this_thread::yield();
        EXPECT_TRUE(CloseHandle(h));
        a.join();
        b.join();
        ASSERT_EQ(unexpected, 0) << round;
    }
    EXPECT_TRUE(ext(0).waitForCloses(kRounds));
    CloseHandle(event);
}

TEST_F(Machine, EightThreadsOnOneCardEachGetTheirOwnReplies)
{
    std::string p = ostrelInterfaces()[0];
    HANDLE shared = open(p);  // used from every thread, as an event thread does
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    std::vector<uint64_t> ids(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                uint8_t reply[ostrel::kReplyFrameSize];
                uint32_t value = uint32_t(t << 16 | i);
                if (!command(shared, ostrel::CmdSetHwLatency, value, 0, nullptr, reply)) {
                    ++mismatches;
                    continue;
                }
                uint32_t echoed;
                uint64_t thread;
                std::memcpy(&echoed, reply + ostrel::kReplyPayloadOffset, 4);
                std::memcpy(&thread, reply + ostrel::kReplyPayloadOffset + 8, 8);
                if (echoed != value || (i > 0 && thread != ids[size_t(t)]))
                    ++mismatches;
                ids[size_t(t)] = thread;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(ext(0).overlap);
    // Each client thread is its own requesting thread in the driver.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    CloseHandle(shared);
}

// A program's connection spoken by hand. Receives give up after kGiveUp, so a
// machine that never answers fails the test instead of hanging it.
int rawConnect(const std::string& path)
{
    int fd = ml::connect(path);
    if (fd >= 0) {
        timeval limit{std::chrono::duration_cast<std::chrono::seconds>(kGiveUp).count(), 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    return fd;
}

// The machine closed the connection (an unread request makes it a reset);
// false when it is still open after kGiveUp.
bool closedByPeer(int fd)
{
    char b;
    ssize_t r = recv(fd, &b, 1, 0);
    return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The reason of the machine's Refused message on fd, or "" when something
// else came.
std::string refusal(int fd)
{
    ml::Header h{};
    std::vector<uint8_t> payload;
    if (ml::receive(fd, h, payload) != ml::Received::Message || h.type != ml::Type::Refused)
        return "";
    std::string reason = ml::Reader(payload).str();
    return closedByPeer(fd) ? reason : "";
}

// Whether the machine serves fd: an enumeration gets its reply.
bool served(int fd)
{
    ml::Header h{};
    std::vector<uint8_t> payload;
    return ml::send(fd, ml::Type::EnumerateRequest, 1, {}) && ml::receive(fd, h, payload) == ml::Received::Message &&
           h.type == ml::Type::EnumerateReply;
}

// Opens the interface on a raw connection; the machine's handle, or 0.
uint64_t rawOpen(int fd, const std::string& interfacePath)
{
    ml::send(fd, ml::Type::CreateRequest, 1, ml::Writer().str(interfacePath).u32(0).data());
    ml::Header h{};
    std::vector<uint8_t> payload;
    if (ml::receive(fd, h, payload) != ml::Received::Message || h.type != ml::Type::CreateReply)
        return 0;
    ml::Reader r(payload);
    return r.u32() == uint32_t(STATUS_SUCCESS) ? r.u64() : 0;
}

// A control request on a raw connection.
void sendCommand(int fd, uint64_t id, uint64_t handle, const ostrel::CommandRequest& request)
{
    ml::send(fd, ml::Type::IoctlRequest, id,
             ml::Writer()
                 .u64(handle)
                 .u32(ostrel::kControlRequestCode)
                 .u32(ostrel::kReplyFrameSize)
                 .bytes(&request, sizeof request)
                 .data());
}

// Sends a command whose buffer the machine must read from the program; true
// once the machine has asked for that memory.
bool sendUntilMemoryAsked(int fd, uint64_t handle)
{
    sendCommand(fd, 2, handle, {ostrel::CmdWriteFlash, ostrel::kRequestFrameSize, 0, 16, 0, 0x40});
    ml::Header h{};
    std::vector<uint8_t> payload;
    return ml::receive(fd, h, payload) == ml::Received::Message && h.type == ml::Type::MemReadRequest;
}

TEST_F(Machine, HostileBytesCloseOnlyThatConnection)
{
    HANDLE h = open(ostrelInterfaces()[0]);
    struct Case {
        std::vector<uint8_t> bytes;
    } cases[] = {
        {{0xE7, 0x03, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},              // unknown type
        {{3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0, 0, 0}},        // huge length
        {{3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}},  // string past its payload
        {{8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},                    // a reply sent to the machine
        {{15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},                   // a refusal sent to the machine
        {{16, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},        // a pin create cut short
        // a pin create whose connection runs past its payload
        {{16, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0}},
        {{17, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},        // a METHOD_NEITHER control cut short
        {{18, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // an event share without its descriptor
        {{22, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // a map reply unasked
        {{26, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 20, 0}},                   // a priority cut short
        {{27, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},              // a scheduling reply sent to the machine
    };
    for (const auto& c : cases) {
        int fd = rawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), 0), ssize_t(c.bytes.size()));
        EXPECT_TRUE(closedByPeer(fd));
        close(fd);
    }
    uint8_t reply[ostrel::kReplyFrameSize];
    EXPECT_TRUE(command(h, ostrel::CmdSetHwLatency, 7, 0, nullptr, reply));  // the program's own connection still works
    CloseHandle(h);
}

// A command on a raw connection: the reply's status, or 0xFFFFFFFF when no
// IoctlReply came.
uint32_t rawCommand(int fd, uint64_t handle, uint32_t arg0)
{
    sendCommand(fd, 5, handle, {ostrel::CmdSetHwLatency, ostrel::kRequestFrameSize, arg0, 0, 0, 0});
    ml::Header h{};
    std::vector<uint8_t> payload;
    if (ml::receive(fd, h, payload) != ml::Received::Message || h.type != ml::Type::IoctlReply)
        return 0xFFFFFFFFu;
    return ml::Reader(payload).u32();
}

// The connections of one program share its handles, and each keeps copies
// of those it used: a handle closed on one connection is closed for every
// other at once, and the program's other handles go on working there.
TEST_F(Machine, AHandleClosedOnOneConnectionIsClosedOnThePrograms)
{
    int a = rawConnect(path), b = rawConnect(path);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    uint64_t first = rawOpen(a, ostrelInterfaces()[0]), second = rawOpen(a, ostrelInterfaces()[1]);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(rawCommand(b, first, 1), uint32_t(STATUS_SUCCESS));
    EXPECT_EQ(rawCommand(b, second, 2), uint32_t(STATUS_SUCCESS));
    ml::send(a, ml::Type::CloseRequest, 6, ml::Writer().u64(first).data());
    ml::Header h{};
    std::vector<uint8_t> payload;
    ASSERT_EQ(ml::receive(a, h, payload), ml::Received::Message);
    ASSERT_EQ(h.type, ml::Type::CloseReply);
    EXPECT_EQ(ml::Reader(payload).u32(), uint32_t(STATUS_SUCCESS));
    EXPECT_EQ(rawCommand(b, first, 3), uint32_t(STATUS_INVALID_HANDLE));
    EXPECT_EQ(rawCommand(b, second, 4), uint32_t(STATUS_SUCCESS));
    EXPECT_EQ(rawCommand(a, first, 5), uint32_t(STATUS_INVALID_HANDLE));
    close(a);
    close(b);
}

// An event share over a raw connection: the status and the handle the
// driver resolves, or {status, 0}.
std::pair<uint32_t, uint64_t> share(int fd, uint64_t programHandle, int descriptor)
{
    ml::send(fd, ml::Type::EventShareRequest, 3, ml::Writer().u64(programHandle).data(), -1, descriptor);
    ml::Header h{};
    std::vector<uint8_t> payload;
    if (ml::receive(fd, h, payload) != ml::Received::Message || h.type != ml::Type::EventShareReply)
        return {0xFFFFFFFFu, 0};
    ml::Reader r(payload);
    uint32_t status = r.u32();
    return {status, r.u64()};
}

// Only an eventfd is taken; the same program handle again is the same entry;
// a program's shares are capped; its end closes the machine's copies.
TEST_F(Machine, AProgramSharesOnlyEventfdsAndOnlySoMany)
{
    machine::SocketLimits limits;
    limits.eventsPerProcess = 2;
    restart(limits);
    const size_t before = ownDescriptors();
    int fd = rawConnect(path);
    ASSERT_GE(fd, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int events[3] = {eventfd(0, EFD_CLOEXEC), eventfd(0, EFD_CLOEXEC), eventfd(0, EFD_CLOEXEC)};
    EXPECT_EQ(share(fd, 0x10, pipeEnds[1]).first, uint32_t(STATUS_OBJECT_TYPE_MISMATCH));
    auto first = share(fd, 0x20, events[0]);
    EXPECT_EQ(first.first, uint32_t(STATUS_SUCCESS));
    EXPECT_NE(first.second, 0u);
    EXPECT_EQ(share(fd, 0x20, events[1]), first);
    auto second = share(fd, 0x30, events[1]);
    EXPECT_EQ(second.first, uint32_t(STATUS_SUCCESS));
    EXPECT_NE(second.second, first.second);
    EXPECT_EQ(share(fd, 0x40, events[2]).first, uint32_t(STATUS_INSUFFICIENT_RESOURCES));
    // Withdrawn, the entry makes room for another.
    ml::send(fd, ml::Type::EventCloseRequest, 4, ml::Writer().u64(0x20).data());
    ml::Header h{};
    std::vector<uint8_t> payload;
    ASSERT_EQ(ml::receive(fd, h, payload), ml::Received::Message);
    EXPECT_EQ(h.type, ml::Type::CloseReply);
    EXPECT_EQ(ml::Reader(payload).u32(), uint32_t(STATUS_SUCCESS));
    EXPECT_EQ(share(fd, 0x40, events[2]).first, uint32_t(STATUS_SUCCESS));
    // The machine's copies go with the program's last connection.
    close(fd);
    for (int d : {pipeEnds[0], pipeEnds[1], events[0], events[1], events[2]})
        close(d);
    auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
    while (ownDescriptors() != before && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    EXPECT_EQ(ownDescriptors(), before);
}

TEST_F(Machine, AMessageThatStopsHalfwayIsCutOffAtItsBound)
{
    machine::SocketLimits limits;
    limits.messageMs = 50;
    restart(limits);
    int fd = rawConnect(path);
    ASSERT_GE(fd, 0);
    // Announces 1 MiB and sends ten bytes of it.
    std::vector<uint8_t> start = ml::Writer().u32(uint32_t(ml::Type::IoctlRequest)).u32(ml::kMaxPayload).u64(1).data();
    start.resize(start.size() + 10);
    ASSERT_EQ(send(fd, start.data(), start.size(), 0), ssize_t(start.size()));
    EXPECT_TRUE(closedByPeer(fd));
    close(fd);
    // The machine carries on.
    int next = rawConnect(path);
    EXPECT_TRUE(served(next));
    close(next);
}

TEST_F(Machine, AProgramThatNeverAnswersForItsMemoryDoesNotHoldTheCard)
{
    machine::SocketLimits limits;
    limits.memoryReplyMs = 100;
    restart(limits);
    std::string p = ostrelInterfaces()[0];
    // This connection's request holds the card's mutex while the machine
    // waits for the program's memory, which never comes.
    int silent = rawConnect(path);
    uint64_t handle = rawOpen(silent, p);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(sendUntilMemoryAsked(silent, handle));

    // Another program's request on the same card gets through.
    HANDLE h = open(p);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    BOOL ok = FALSE;
    std::thread other([&] {
        uint8_t reply[ostrel::kReplyFrameSize];
        BOOL r = command(h, ostrel::CmdSetHwLatency, 3, 0, nullptr, reply);
        std::lock_guard<std::mutex> guard(lock);
        ok = r;
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!done.wait_for(guard, kGiveUp, [&] { return finished; })) {
            ADD_FAILURE() << "the card stayed held by the silent program";
            shutdown(silent, SHUT_RDWR);  // lets the machine go, so that the test can end
        }
    }
    other.join();
    EXPECT_TRUE(ok);
    // The silent request failed as a bad pointer does, and its connection ended.
    EXPECT_TRUE(closedByPeer(silent));
    close(silent);
    EXPECT_EQ(ext(0).writeFlashStatus, STATUS_ACCESS_VIOLATION);
    CloseHandle(h);
}

TEST_F(Machine, ManySlowAnswersSpendOneBudgetPerRequest)
{
    // The budget runs on a clock this test moves: each answer costs 90 ms
    // of it, as a slow program's would, without waiting for real time.
    static std::atomic<int64_t> lateMs{0};
    lateMs = 0;
    machine::SocketLimits limits;
    limits.memoryReplyMs = 200;
    limits.replyClock = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(lateMs.load()); };
    restart(limits);
    // CmdReadFlash makes three exchanges (the probe reads and writes the
    // page, then the copy); each answer comes in under the budget, together
    // they do not.
    int slow = rawConnect(path);
    uint64_t handle = rawOpen(slow, ostrelInterfaces()[0]);
    ASSERT_NE(handle, 0u);
    ostrel::CommandRequest request{ostrel::CmdReadFlash, ostrel::kRequestFrameSize, 0, 16, 0, 0x7F0000000000};
    ml::send(slow, ml::Type::IoctlRequest, 2,
             ml::Writer()
                 .u64(handle)
                 .u32(ostrel::kControlRequestCode)
                 .u32(ostrel::kReplyFrameSize)
                 .bytes(&request, sizeof request)
                 .data());
    for (;;) {
        ml::Header h{};
        std::vector<uint8_t> payload;
        if (ml::receive(slow, h, payload) != ml::Received::Message)
            break;  // the machine closed the connection
        ASSERT_TRUE(h.type == ml::Type::MemReadRequest || h.type == ml::Type::MemWriteRequest)
            << "the request was answered: " << uint32_t(h.type);
        // The input under test: a program that answers each request 90 ms late.
        lateMs += 90;
        ml::Reader in(payload);
        in.u64();
        ml::Writer w;
        if (h.type == ml::Type::MemReadRequest) {
            std::vector<uint8_t> zeros(in.u32());
            w.u32(1).bytes(zeros.data(), zeros.size());
        } else {
            w.u32(1);
        }
        ml::send(slow, h.type == ml::Type::MemReadRequest ? ml::Type::MemReadReply : ml::Type::MemWriteReply,
                 h.requestId, w.data());
    }
    EXPECT_EQ(ext(0).readFlashStatus, STATUS_ACCESS_VIOLATION);
    close(slow);
}

TEST_F(Machine, AClientThatDiesMidRequestIsCleanedUp)
{
    std::string p = ostrelInterfaces()[0];
    // A program of its own (handles belong to a process) speaks the protocol
    // by hand: it opens the card, sends a request whose pointer the machine
    // asks about, and dies instead of answering.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = rawConnect(path);
        uint64_t handle = rawOpen(fd, p);
        char verdict = handle != 0 && sendUntilMemoryAsked(fd, handle) ? 'y' : 'n';
        if (write(pipeFds[1], &verdict, 1) != 1)
            _exit(3);
        _exit(0);  // dies with the request in flight
    }
    close(pipeFds[1]);
    char verdict = 0;
    ASSERT_EQ(read(pipeFds[0], &verdict, 1), 1);
    close(pipeFds[0]);
    EXPECT_EQ(verdict, 'y');
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(ext(0).waitForCloses(1));
    EXPECT_EQ(ext(0).creates, 1);
    EXPECT_EQ(ext(0).closeCount(), 1);
    EXPECT_EQ(ext(0).writeFlashStatus, STATUS_ACCESS_VIOLATION);
    // The card is left usable.
    HANDLE h = open(p);
    uint8_t reply[ostrel::kReplyFrameSize];
    EXPECT_TRUE(command(h, ostrel::CmdSetHwLatency, 1, 0, nullptr, reply));
    CloseHandle(h);
}

TEST_F(Machine, ConnectionsAreCappedPerProgramAndInTotal)
{
    machine::SocketLimits limits;
    limits.connectionsPerProcess = 2;
    limits.connections = 3;
    restart(limits);
    int mine[3];
    for (int& fd : mine)
        fd = rawConnect(path);
    EXPECT_TRUE(served(mine[0]));
    EXPECT_TRUE(served(mine[1]));
    EXPECT_NE(refusal(mine[2]).find("the most one program may"), std::string::npos);

    // Another program gets the one connection left of the total.
    pid_t child = fork();
    if (child == 0) {
        int first = rawConnect(path), second = rawConnect(path);
        bool ok = served(first) && refusal(second).find("connections, its most") != std::string::npos;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A connection that ends gives its place back.
    close(mine[0]);
    close(mine[2]);
    bool again = false;
    for (auto until = std::chrono::steady_clock::now() + kGiveUp; !again && std::chrono::steady_clock::now() < until;) {
        int fd = rawConnect(path);
        again = served(fd);
        close(fd);
        if (!again)
            std::this_thread::yield();
    }
    EXPECT_TRUE(again);
    close(mine[1]);
}

// The highest descriptor this process has open.
int highestDescriptor()
{
    int highest = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        highest = std::max(highest, atoi(e->d_name));
    closedir(d);
    return highest;
}

TEST_F(Machine, OutOfDescriptorsTheWaitingConnectionIsRefusedAndAcceptingGoesOn)
{
#ifdef OSTREL_UNDEFINED_SANITIZER
    // Its check of a dynamic type opens a pipe, which fails while the process
    // has no descriptor left, and then reports a false error.
    GTEST_SKIP() << "the undefined-behaviour sanitizer needs descriptors of its own";
#endif
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
        char b;
        if (read(go[0], &b, 1) != 1)
            _exit(2);
        int fd = rawConnect(path);
        _exit(refusal(fd).find("out of file descriptors") != std::string::npos ? 0 : 1);
    }
    // Takes every descriptor this process may have.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = rlim_t(highestDescriptor() + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = dup(0)) >= 0;)
        taken.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's connection was not refused";
    for (int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    close(go[0]);
    close(go[1]);
    // With descriptors again, the machine serves.
    int fd = rawConnect(path);
    EXPECT_TRUE(served(fd));
    close(fd);
}

TEST_F(Machine, AConnectionWithoutAThreadIsRefusedAndTheMachineGoesOn)
{
    std::atomic<int> starts{0};
    restart({}, [&](std::function<void()> serve) {
        if (starts++ == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::move(serve)).detach();
    });
    int first = rawConnect(path);
    EXPECT_NE(refusal(first).find("cannot start a thread"), std::string::npos);
    close(first);
    int second = rawConnect(path);
    EXPECT_TRUE(served(second));
    close(second);
}

TEST_F(Machine, ARemovedCardKeepsItsHandleButFailsItsRequests)
{
    HANDLE h = open(ostrelInterfaces()[1]);
    directory.retire(nodes[1]);
    EXPECT_EQ(ext(1).closeCount(), 1);  // the machine closed what was open on it
    uint8_t reply[ostrel::kReplyFrameSize];
    EXPECT_FALSE(command(h, ostrel::CmdSetHwLatency, 1, 0, nullptr, reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_REMOVED));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ext(1).closeCount(), 1);
    EXPECT_EQ(ostrelInterfaces().size(), 1u);
}

TEST_F(Machine, SocketAndFolderAreOnlyTheUsers)
{
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string error;
    machine::SocketServer second(directory, path);
    EXPECT_FALSE(second.start(&error));  // a live machine is not replaced
    EXPECT_NE(error.find("another machine"), std::string::npos);
}

TEST(SocketFolder, IsCreatedPrivateAndRefusedWhenOthersCanWriteIt)
{
    char parent[64] = "/tmp/ostrel-folder-test-XXXXXX";
    ASSERT_NE(mkdtemp(parent), nullptr);
    const std::string folder = std::string(parent) + "/run";
    const std::string socket = folder + "/machine.sock";
    std::string error;
    ASSERT_TRUE(machine::prepareSocketFolder(socket, &error)) << error;
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(machine::prepareSocketFolder(socket, &error));  // an existing private folder is used
    for (mode_t open : {0770, 0702}) {
        chmod(folder.c_str(), open);
        error.clear();
        EXPECT_FALSE(machine::prepareSocketFolder(socket, &error)) << std::oct << open;
        EXPECT_NE(error.find("others cannot write"), std::string::npos) << error;
    }
    chmod(folder.c_str(), 0755);  // others may read it: a user's own test folder
    EXPECT_TRUE(machine::prepareSocketFolder(socket, &error));
    EXPECT_FALSE(machine::prepareSocketFolder(std::string(parent) + "/missing/run/machine.sock", &error));
    rmdir(folder.c_str());
    rmdir(parent);
}

TEST_F(Machine, APeerOfAnotherUserIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    chmod(folder, 0755);
    chmod(path.c_str(), 0666);  // let the connection reach the credential check
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        int fd = rawConnect(path);
        if (fd < 0)
            _exit(3);
        ml::send(fd, ml::Type::EnumerateRequest, 1, {});
        _exit(closedByPeer(fd) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
