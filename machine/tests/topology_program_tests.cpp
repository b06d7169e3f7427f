// The topology filters through the real machine, as the manager reaches
// them: node and line pin names from the installation data, and the
// channel selection kept per program thread (each thread has its own
// connection, which is the requesting thread of the driver).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "discovery.h"
#include "ks.h"
#include "ksmedia.h"
#include "machine/machine_process.h"
#include "windows.h"

namespace {

using machine::testing::MachineProcess;

// The kernel-streaming layouts of node requests (KSNODEPROPERTY) and the
// property sets, as a program declares them.
struct NodeProperty {
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
DEFINE_GUID(kTopologySet, 0x720D4AC0, 0x7533, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
DEFINE_GUID(kAudioSet, 0x45FFAAA0, 0x6E1B, 0x11D0, 0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
constexpr ULONG kTopologyName = 3;
constexpr ULONG kPinName = 12;
constexpr ULONG kDevSpecific = 28;
constexpr ULONG kTopologyFlag = 0x10000000;
constexpr ULONG kSelection = 4, kMixer = 11;

std::string topologyPath(const char* name)
{
    std::string suffix = std::string("\\") + name;
    for (const auto& p : ostrelInterfacesOf(KSCATEGORY_TOPOLOGY))
        if (p.size() > suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
            return p;
    return {};
}

HANDLE open(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

std::string utf8(const char16_t* text)
{
    std::string s;
    for (; *text; ++text)
        s.push_back(char(*text));  // the names are ASCII
    return s;
}

// A name property (KSP_NODE or KSP_PIN: the id follows the KSPROPERTY).
std::string nameOf(HANDLE filter, const GUID& set, ULONG property, ULONG id)
{
    KSP_PIN p{};
    p.Property.Set = set;
    p.Property.Id = property;
    p.Property.Flags = KSPROPERTY_TYPE_GET;
    p.PinId = id;
    char16_t name[128] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(filter, IOCTL_KS_PROPERTY, &p, sizeof p, name, sizeof name - 2, &returned, nullptr))
        return "error " + std::to_string(GetLastError());
    return utf8(name);
}

std::string nodeName(HANDLE filter, ULONG node) { return nameOf(filter, kTopologySet, kTopologyName, node); }
std::string pinName(HANDLE filter, ULONG pin) { return nameOf(filter, KSPROPSETID_Pin, kPinName, pin); }

BOOL node(HANDLE filter, ULONG id, ULONG verb, LONG* value)
{
    NodeProperty p{};
    p.Property.Set = kAudioSet;
    p.Property.Id = kDevSpecific;
    p.Property.Flags = verb | kTopologyFlag;
    p.NodeId = id;
    DWORD returned = 0;
    return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &p, sizeof p, value, sizeof *value, &returned, nullptr);
}

LONG get(HANDLE filter, ULONG id)
{
    LONG v = 0x5A5A;
    EXPECT_TRUE(node(filter, id, KSPROPERTY_TYPE_GET, &v)) << id << " " << GetLastError();
    return v;
}

BOOL set(HANDLE filter, ULONG id, LONG v) { return node(filter, id, KSPROPERTY_TYPE_SET, &v); }

// A program thread of its own (its own connection to the machine) that
// runs what it is given, one task at a time, while the test waits.
class ClientThread {
public:
    ClientThread() : thread_([this] { loop(); }) {}
    ~ClientThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void run(std::function<void()> task)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = std::move(task);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !task_; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || task_; });
            if (!task_)
                return;
            lock.unlock();
            task_();
            lock.lock();
            task_ = nullptr;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool stop_ = false;
    std::thread thread_;
};

struct TopologyMachine : ::testing::Test {
    MachineProcess m{{"k1-mic", "k1"}};
    void SetUp() override
    {
        ASSERT_TRUE(m.ready()) << m.log();
        setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    }
};

TEST_F(TopologyMachine, NodesAndLinePinsCarryTheInstallationsNames)
{
    HANDLE filter = open(topologyPath("topology1"));
    ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();
    const char* names[] = {"Master Volume",       "Master Mute",       "Wave Mute",          "Wave Volume",
                           "Channels selection",  "External out mute", "External out volume", "External in mute",
                           "Analog in gain",      "External in volume", "Mixer mute",        "Mixer",
                           "Clock sources",       "Sampling rate",     "MIC preampli gain",  "MIC Phantom supply",
                           "MIC Pad",             "MIC Polarity invert", "MIC Enabled"};
    for (ULONG n = 0; n < 19; ++n)
        EXPECT_EQ(nodeName(filter, n), names[n]) << n;
    EXPECT_EQ(pinName(filter, 1), "OSTREL PLAY 1-2");
    EXPECT_EQ(pinName(filter, 2), "OSTREL REC 1-2");
    CloseHandle(filter);
    HANDLE second = open(topologyPath("topology2"));
    ASSERT_NE(second, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(pinName(second, 1), "OSTREL PLAY 3-4");
    EXPECT_EQ(pinName(second, 2), "OSTREL REC 3-4");
    CloseHandle(second);
}

// Two threads of one program: each writes "Channels selection" and reads
// through its own selection, whatever the other did in between.
TEST_F(TopologyMachine, TwoThreadsOfAProgramKeepTheirOwnSelections)
{
    std::string path = topologyPath("topology1");
    ASSERT_FALSE(path.empty());
    HANDLE filter = open(path);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();
    ClientThread a, b;
    a.run([&] {
        ASSERT_TRUE(set(filter, kSelection, 0x00030002)) << GetLastError();
        EXPECT_TRUE(set(filter, kMixer, -100)) << GetLastError();  // cross-point 3 -> 2
    });
    b.run([&] {
        EXPECT_EQ(get(filter, kSelection), 0);
        EXPECT_EQ(get(filter, kMixer), 0);  // cross-point 0 -> 0: never set, code 0
        ASSERT_TRUE(set(filter, kSelection, 0x00010001)) << GetLastError();
        EXPECT_FALSE(set(filter, kSelection, 0x00080000));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    });
    a.run([&] {
        EXPECT_EQ(get(filter, kSelection), 0x00030002);
        EXPECT_EQ(get(filter, kMixer), -100);
    });
    b.run([&] { EXPECT_EQ(get(filter, kSelection), 0x00010001); });
    CloseHandle(filter);
}

}  // namespace
