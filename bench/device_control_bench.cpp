// The device-control round trip: one DeviceIoControl of the card's control
// request (a read of its sampling rate: a 32-byte request frame, a 512-byte
// reply frame) through the Win32 layer to a running ostrel-machine and the
// driver, from one and from eight threads, next to a bare round trip of the
// same message bytes over a Unix socket pair with a thread echoing (blocking,
// and polling before it sleeps as the machine's connections do). Nothing
// is pinned: the threads go where the scheduler puts them, as a user's
// programs do.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ks.h"
#include "ksmedia.h"
#include "machine/machine_process.h"
#include "ostrel/control_contract.h"
#include "setupapi.h"
#include "windows.h"

namespace {

// The bytes of one request and its reply on the socket: the 16-byte header,
// the handle, code and output length, the input's length and its frame; the
// status, Information, the output's length and its frame.
constexpr size_t kRequestBytes = 16 + 8 + 4 + 4 + 4 + ostrel::kRequestFrameSize;
constexpr size_t kReplyBytes = 16 + 4 + 8 + 4 + ostrel::kReplyFrameSize;

// The card's first KSCATEGORY_AUDIO interface, as a program's discovery
// finds it: the first device served by "ostrel_driver" (the machine's
// on-board audio device comes first), its first interface.
std::string cardInterface()
{
    std::string path;
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD d = 0; path.empty() && SetupDiEnumDeviceInfo(set, d, &info); ++d) {
        alignas(WCHAR) BYTE service[64] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_SERVICE, nullptr, service, sizeof service, nullptr) ||
            CompareStringW(1033, NORM_IGNORECASE, reinterpret_cast<PCWSTR>(service), -1, u"ostrel_driver", -1) !=
                CSTR_EQUAL)
            continue;
        DWORD idSize = 0;
        SetupDiGetDeviceInstanceIdA(set, &info, nullptr, 0, &idSize);
        std::string id(idSize, '\0');
        if (!SetupDiGetDeviceInstanceIdA(set, &info, id.data(), idSize, nullptr))
            continue;
        HDEVINFO sub = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, id.c_str(), nullptr, DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        if (SetupDiEnumDeviceInterfaces(sub, nullptr, &KSCATEGORY_AUDIO, 0, &itf)) {
            DWORD needed = 0;
            SetupDiGetDeviceInterfaceDetailA(sub, &itf, nullptr, 0, &needed, nullptr);
            std::vector<char> buffer(needed);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(sub, &itf, detail, needed, nullptr, nullptr))
                path = detail->DevicePath;
        }
        SetupDiDestroyDeviceInfoList(sub);
    }
    SetupDiDestroyDeviceInfoList(set);
    return path;
}

// One machine with one K1 for the whole program; its card's handle is the
// process's and serves every thread.
struct Machine {
    machine::testing::MachineProcess process{{"k1"}};
    HANDLE card = INVALID_HANDLE_VALUE;
    Machine()
    {
        if (!process.ready())
            return;
        setenv("OSTREL_MACHINE", process.socketPath().c_str(), 1);
        std::string path = cardInterface();
        if (!path.empty())
            card = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~Machine()
    {
        if (card != INVALID_HANDLE_VALUE)
            CloseHandle(card);
    }
};

Machine* theMachine;

void DeviceControl(benchmark::State& state)
{
    if (!theMachine || theMachine->card == INVALID_HANDLE_VALUE) {
        state.SkipWithError("no machine or no card");
        return;
    }
    ostrel::CommandRequest request{ostrel::CmdGetSamplingRate, ostrel::kRequestFrameSize, 0, 0, 0, 0};
    ostrel::CommandReply reply{};
    for (auto _ : state) {
        DWORD returned = 0;
        if (!DeviceIoControl(theMachine->card, ostrel::kControlRequestCode, &request, sizeof request, &reply,
                             sizeof reply, &returned, nullptr)) {
            state.SkipWithError(("DeviceIoControl failed: " + std::to_string(GetLastError())).c_str());
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DeviceControl)->Threads(1)->Threads(8)->UseRealTime();

// A KS property GET on the card's filter (its pin-factory count), the kind
// of request a program walking a card's topology makes: METHOD_NEITHER, so
// the driver's reads of the property and its write of the value are
// exchanges over the same connection while the call waits.
void KsProperty(benchmark::State& state)
{
    if (!theMachine || theMachine->card == INVALID_HANDLE_VALUE) {
        state.SkipWithError("no machine or no card");
        return;
    }
    KSPROPERTY property{};
    property.Set = KSPROPSETID_Pin;
    property.Id = KSPROPERTY_PIN_CTYPES;
    property.Flags = KSPROPERTY_TYPE_GET;
    for (auto _ : state) {
        ULONG pins = 0;
        DWORD returned = 0;
        if (!DeviceIoControl(theMachine->card, IOCTL_KS_PROPERTY, &property, sizeof property, &pins, sizeof pins,
                             &returned, nullptr) ||
            pins == 0) {
            state.SkipWithError(("KS property failed: " + std::to_string(GetLastError())).c_str());
            break;
        }
        benchmark::DoNotOptimize(pins);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(KsProperty)->Threads(1)->Threads(8)->UseRealTime();

// Reads exactly n bytes; false when the peer closed.
bool readAll(int fd, uint8_t* b, size_t n)
{
    while (n > 0) {
        ssize_t r = ::read(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= size_t(r);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* b, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, b, n);
        if (w <= 0)
            return false;
        b += w;
        n -= size_t(w);
    }
    return true;
}

// Reads exactly n bytes, polling without waiting for up to 20 µs before
// each blocking read, as both ends of a machine connection do.
bool spinReadAll(int fd, uint8_t* b, size_t n)
{
    while (n > 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        ssize_t r;
        while ((r = ::recv(fd, b, n, MSG_DONTWAIT)) < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < end)
            __builtin_ia32_pause();
        if (r < 0 && errno == EAGAIN)
            r = ::read(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= size_t(r);
    }
    return true;
}

// The same bytes over a socket pair: each benchmark thread has its own pair
// and its own echoing thread, which answers a request's bytes with a
// reply's, as the machine's connection thread does. Plain blocking reads
// and writes on both sides; with `spin`, both sides poll before they sleep
// (the ceiling of the machine's round trips: a socket pair's from eight
// threads on this computer, with nothing shared between the pairs).
void bareRoundTrips(benchmark::State& state, bool spin)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread echo([fd = pair[1], spin] {
        uint8_t in[kRequestBytes], out[kReplyBytes] = {};
        while ((spin ? spinReadAll : readAll)(fd, in, sizeof in) && writeAll(fd, out, sizeof out)) {
        }
    });
    uint8_t request[kRequestBytes] = {}, reply[kReplyBytes];
    for (auto _ : state) {
        if (!writeAll(pair[0], request, sizeof request) ||
            !(spin ? spinReadAll : readAll)(pair[0], reply, sizeof reply)) {
            state.SkipWithError("the echo ended");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    ::shutdown(pair[0], SHUT_RDWR);
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
    state.SetItemsProcessed(state.iterations());
}
void BareSocket(benchmark::State& state) { bareRoundTrips(state, false); }
BENCHMARK(BareSocket)->Threads(1)->Threads(8)->UseRealTime();

void BareSocketSpinning(benchmark::State& state) { bareRoundTrips(state, true); }
BENCHMARK(BareSocketSpinning)->Threads(1)->Threads(8)->UseRealTime();

// The machine's processor time while its programs are idle: connections
// whose program sends nothing after a request, for two seconds (all its
// threads' run time). The spins end at their bound, so this stays near
// zero.
double processSeconds(pid_t pid)
{
    // Each thread's run time in nanoseconds, the first field of its schedstat.
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns)
            total += double(ns) * 1e-9;
    }
    return total;
}

void MachineIdle(benchmark::State& state)
{
    if (!theMachine || theMachine->card == INVALID_HANDLE_VALUE) {
        state.SkipWithError("no machine or no card");
        return;
    }
    // The machine's process id, from the credentials of a connection to it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", theMachine->process.socketPath().c_str());
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        ::close(fd);
        state.SkipWithError("no connection to the machine");
        return;
    }
    ostrel::CommandRequest request{ostrel::CmdGetSamplingRate, ostrel::kRequestFrameSize, 0, 0, 0, 0};
    ostrel::CommandReply reply{};
    DWORD returned = 0;
    DeviceIoControl(theMachine->card, ostrel::kControlRequestCode, &request, sizeof request, &reply, sizeof reply,
                    &returned, nullptr);
    double used = 0, seconds = 0;
    for (auto _ : state) {
        double before = processSeconds(cred.pid);
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        used = processSeconds(cred.pid) - before;
    }
    ::close(fd);
    state.counters["machine_cpu_percent"] = 100.0 * used / seconds;
}
BENCHMARK(MachineIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto machine = std::make_unique<Machine>();
    theMachine = machine.get();
    if (!machine->process.ready())
        std::fprintf(stderr, "device_control_bench: ostrel-machine did not start\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theMachine = nullptr;
    return 0;
}
