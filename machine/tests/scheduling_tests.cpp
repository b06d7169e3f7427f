// The machine serves a program thread's requests at the thread's priority:
// a thread registered with the "Pro Audio" task has its connection served
// under the real-time policy when the machine runs in real time, and as an
// ordinary thread again once it gives the registration back.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "avrt.h"
#include "discovery.h"
#include "machine/machine_process.h"
#include "nthost/scheduling.h"
#include "windows.h"

namespace {

using machine::testing::MachineProcess;

struct MachineThread {
    int policy = 0;
    int rtPriority = 0;
    std::string processors;  // Cpus_allowed_list
};

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<MachineThread> threadsOf(pid_t machine)
{
    std::vector<MachineThread> out;
    std::string folder = "/proc/" + std::to_string(machine) + "/task";
    DIR* d = opendir(folder.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string task = folder + "/" + e->d_name;
        std::string text = fileText(task + "/stat");
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        MachineThread t;
        std::istringstream fields(text.substr(close + 2));  // from field 3, the state
        std::string f;
        for (int field = 3; fields >> f && field <= 41; ++field) {
            if (field == 40)
                t.rtPriority = std::stoi(f);
            if (field == 41)
                t.policy = std::stoi(f);
        }
        std::string status = fileText(task + "/status");
        size_t at = status.find("Cpus_allowed_list:");
        if (at != std::string::npos) {
            std::istringstream line(status.substr(at + 18));
            line >> t.processors;
        }
        out.push_back(t);
    }
    closedir(d);
    return out;
}

// The machine's threads under the real-time policy at this priority.
int threadsAt(pid_t machine, int priority)
{
    int n = 0;
    for (const MachineThread& t : threadsOf(machine))
        n += t.policy == SCHED_FIFO && t.rtPriority == priority;
    return n;
}

// One request on the calling thread's connection.
void request()
{
    auto paths = ostrelInterfaces();
    ASSERT_FALSE(paths.empty());
    HANDLE h = CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

}  // namespace

TEST(Scheduling, AnAudioThreadsRequestsAreServedAtItsPriority)
{
    if (!nthost::scheduling::realTimeAllowed())
        GTEST_SKIP() << "this user may not use the real-time policy";
    struct Case {
        const char* option;
        int servedAt;  // machine threads at priority 20 while the thread is registered
    } cases[] = {{"--realtime", 1}, {"--no-realtime", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        MachineProcess m({"k1"}, "", {c.option});
        ASSERT_TRUE(m.ready()) << m.log();
        setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
        std::thread([&] {
            request();
            EXPECT_EQ(threadsAt(m.pid(), 20), 0);
            DWORD index = 0;
            HANDLE task = AvSetMmThreadCharacteristicsW(u"Pro Audio", &index);
            ASSERT_NE(task, nullptr);
            request();
            EXPECT_EQ(threadsAt(m.pid(), 20), c.servedAt);
            ASSERT_TRUE(AvRevertMmThreadCharacteristics(task));
            request();
            EXPECT_EQ(threadsAt(m.pid(), 20), 0);
        }).join();
        EXPECT_EQ(m.stop(), 0);
    }
}

// Each card's clock (40) and interrupt thread (35) run on one processor of
// the host, a processor per card; the DPC threads (30) on the first card's;
// ordinary threads keep every processor.
TEST(Scheduling, EachCardsHardwareThreadsShareAProcessor)
{
    if (!nthost::scheduling::realTimeAllowed())
        GTEST_SKIP() << "this user may not use the real-time policy";
    const bool several = std::thread::hardware_concurrency() > 1;
    auto single = [](const MachineThread& t) { return t.processors.find_first_of(",-") == std::string::npos; };
    auto hardware = [](const MachineThread& t) { return t.policy == SCHED_FIFO && t.rtPriority >= 30; };
    for (size_t cards : {1, 2}) {
        SCOPED_TRACE(cards);
        MachineProcess m(std::vector<std::string>(cards, "k1"), "", {"--realtime"});
        ASSERT_TRUE(m.ready()) << m.log();
        // The clocks and interrupt threads take their places before the
        // machine goes on, so before it says it is ready.
        const std::vector<MachineThread> threads = threadsOf(m.pid());
        std::set<std::string> clocks, interrupts;
        int ordinary = 0;
        for (const MachineThread& t : threads) {
            if (hardware(t)) {
                EXPECT_TRUE(single(t)) << t.processors;
                (t.rtPriority == 40 ? clocks : interrupts).insert(t.processors);
            } else if (several) {
                ++ordinary;
                EXPECT_FALSE(single(t)) << t.processors;
            }
        }
        EXPECT_EQ(clocks.size(), several ? cards : 1);
        for (const std::string& p : interrupts)  // DPC threads among them, on a card's processor too
            EXPECT_EQ(clocks.count(p), 1u) << p;
        EXPECT_TRUE(ordinary >= 1 || !several);
        EXPECT_EQ(m.stop(), 0);
    }
}
