// The socket between programs and the machine, through the real Win32
// layer, against a socket server on a temporary path with a small stand-in
// driver (the card's driver has its own tests).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "discovery.h"
#include "ksmedia.h"
#include "machine/socket_server.h"
#include "machine/wire.h"
#include "nthost/io.h"
#include "setupapi.h"
#include "windows.h"

namespace {

constexpr DWORD kControlCode = 0x224040;

// The stand-in driver: the 32-byte request's first word picks what it does.
//  1: echo arg0 and the requesting thread's id
//  5: copy arg1 bytes from the user pointer at offset 24 into the reply
//  6: write arg1 bytes of 0x5A to the user pointer at offset 24
struct Extension {
    std::atomic<int> creates{0}, closes{0};
    KGUARDED_MUTEX mutex;  // serialises requests like a card's command mutex
    volatile LONG inside = 0;
    std::atomic<bool> overlap{false};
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
        ++static_cast<Extension*>(d->DeviceExtension)->closes;
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS onControl(PDEVICE_OBJECT d, PIRP irp)
{
    auto* ext = static_cast<Extension*>(d->DeviceExtension);
    auto& p = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl;
    if (p.IoControlCode != kControlCode)
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    if (p.InputBufferLength < 32 || p.OutputBufferLength < 512)
        return complete(irp, STATUS_BUFFER_TOO_SMALL);
    uint8_t request[32];
    std::memcpy(request, irp->AssociatedIrp.SystemBuffer, 32);
    auto* reply = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    std::memset(reply, 0, 512);
    uint32_t command, arg0, arg1;
    uint64_t pointer;
    std::memcpy(&command, request, 4);
    std::memcpy(&arg0, request + 8, 4);
    std::memcpy(&arg1, request + 12, 4);
    std::memcpy(&pointer, request + 24, 8);
    KeAcquireGuardedMutex(&ext->mutex);
    if (InterlockedIncrement(&ext->inside) != 1)
        ext->overlap = true;
    NTSTATUS status = STATUS_SUCCESS;
    if (command == 1) {
        HANDLE thread = PsGetCurrentThreadId();
        std::memcpy(reply + 8, &arg0, 4);
        std::memcpy(reply + 16, &thread, 8);
    } else if (command == 5 && arg1 <= 256) {
        status = ProbeForRead(reinterpret_cast<void*>(pointer), arg1, 1);
        if (NT_SUCCESS(status))
            status = MmCopyFromUser(reply + 8, reinterpret_cast<void*>(pointer), arg1);
    } else if (command == 6 && arg1 <= 256) {
        uint8_t pattern[256];
        std::memset(pattern, 0x5A, sizeof pattern);
        status = ProbeForWrite(reinterpret_cast<void*>(pointer), arg1, 1);
        if (NT_SUCCESS(status))
            status = MmCopyToUser(reinterpret_cast<void*>(pointer), pattern, arg1);
    } else {
        status = STATUS_INVALID_PARAMETER;
    }
    InterlockedDecrement(&ext->inside);
    KeReleaseGuardedMutex(&ext->mutex);
    return complete(irp, status, NT_SUCCESS(status) ? 512 : 0);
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
        server = std::make_unique<machine::SocketServer>(directory, path);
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
                        DWORD inSize = 32, DWORD outSize = 512)
    {
        uint8_t request[32] = {};
        uint32_t size = 32;
        uint64_t p = reinterpret_cast<uint64_t>(pointer);
        std::memcpy(request, &code, 4);
        std::memcpy(request + 4, &size, 4);
        std::memcpy(request + 8, &arg0, 4);
        std::memcpy(request + 12, &arg1, 4);
        std::memcpy(request + 24, &p, 8);
        DWORD returned = 0;
        return DeviceIoControl(h, kControlCode, request, inSize, reply, outSize, &returned, nullptr);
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
    uint8_t reply[512];
    ASSERT_TRUE(command(h, 1, 0xBEEF, 0, nullptr, reply));
    uint32_t echoed;
    std::memcpy(&echoed, reply + 8, 4);
    EXPECT_EQ(echoed, 0xBEEFu);
    EXPECT_FALSE(command(h, 1, 0, 0, nullptr, reply, 31));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(command(h, 1, 0, 0, nullptr, reply, 32, 511));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(command(h, 99, 0, 0, nullptr, reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ext(1).closes, 1);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(Machine, UserPointersAreReadAndWrittenInTheProgramsMemory)
{
    HANDLE h = open(ostrelInterfaces()[0]);
    uint8_t reply[512];
    const char source[] = "flash page";
    ASSERT_TRUE(command(h, 5, 0, sizeof source, source, reply));
    EXPECT_STREQ(reinterpret_cast<char*>(reply + 8), "flash page");
    uint8_t destination[16] = {};
    ASSERT_TRUE(command(h, 6, 0, 8, destination, reply));
    EXPECT_EQ(destination[7], 0x5A);
    EXPECT_EQ(destination[8], 0);
    // Unmapped, above the user limit, and read-only memory.
    EXPECT_FALSE(command(h, 5, 0, 16, reinterpret_cast<void*>(0x10), reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
    EXPECT_FALSE(command(h, 5, 0, 16, reinterpret_cast<void*>(0xFFFF800000000000ull), reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
    EXPECT_FALSE(command(h, 6, 0, 4, "read-only", reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));
    CloseHandle(h);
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
                uint8_t reply[512];
                uint32_t value = uint32_t(t << 16 | i);
                if (!command(shared, 1, value, 0, nullptr, reply)) {
                    ++mismatches;
                    continue;
                }
                uint32_t echoed;
                uint64_t thread;
                std::memcpy(&echoed, reply + 8, 4);
                std::memcpy(&thread, reply + 16, 8);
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

int rawConnect(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The machine closed the connection (an unread request makes it a reset).
bool closedByPeer(int fd)
{
    char b;
    return recv(fd, &b, 1, 0) <= 0;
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
    };
    for (const auto& c : cases) {
        int fd = rawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), 0), ssize_t(c.bytes.size()));
        EXPECT_TRUE(closedByPeer(fd));
        close(fd);
    }
    uint8_t reply[512];
    EXPECT_TRUE(command(h, 1, 7, 0, nullptr, reply));  // the program's own connection still works
    CloseHandle(h);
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
        machine::wire::send(fd, machine::wire::Type::CreateRequest, 1, machine::wire::Writer().str(p).u32(0).data());
        machine::wire::Header header;
        std::vector<uint8_t> payload;
        if (!machine::wire::receive(fd, header, payload))
            _exit(2);
        machine::wire::Reader r(payload);
        r.u32();
        uint64_t handle = r.u64();
        uint8_t request[32] = {5, 0, 0, 0, 32};
        request[12] = 16;
        request[24] = 0x40;  // some pointer
        machine::wire::send(fd, machine::wire::Type::IoctlRequest, 2,
                            machine::wire::Writer().u64(handle).u32(kControlCode).u32(512).bytes(request, 32).data());
        bool asked = machine::wire::receive(fd, header, payload) && header.type == machine::wire::Type::MemReadRequest;
        char verdict = asked ? 'y' : 'n';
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
    for (int i = 0; i < 500 && ext(0).closes == 0; ++i)
        usleep(2000);
    EXPECT_EQ(ext(0).creates, 1);
    EXPECT_EQ(ext(0).closes, 1);
    // The card is left usable.
    HANDLE h = open(p);
    uint8_t reply[512];
    EXPECT_TRUE(command(h, 1, 1, 0, nullptr, reply));
    CloseHandle(h);
}

TEST_F(Machine, ARemovedCardKeepsItsHandleButFailsItsRequests)
{
    HANDLE h = open(ostrelInterfaces()[1]);
    directory.retire(nodes[1]);
    EXPECT_EQ(ext(1).closes, 1);  // the machine closed what was open on it
    uint8_t reply[512];
    EXPECT_FALSE(command(h, 1, 1, 0, nullptr, reply));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_REMOVED));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ext(1).closes, 1);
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
        machine::wire::send(fd, machine::wire::Type::EnumerateRequest, 1, {});
        _exit(closedByPeer(fd) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
