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
#include <sstream>
#include <thread>

#include "avrt.h"
#include "discovery.h"
#include "machine/machine_process.h"
#include "windows.h"

namespace {

using machine::testing::MachineProcess;

bool realTimeAllowed()
{
    bool allowed = false;
    std::thread([&] {
        sched_param p{};
        p.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    }).join();
    return allowed;
}

// The machine's threads under the real-time policy at this priority.
int threadsAt(pid_t machine, int priority)
{
    int n = 0;
    std::string folder = "/proc/" + std::to_string(machine) + "/task";
    DIR* d = opendir(folder.c_str());
    if (!d)
        return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream stat(folder + "/" + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));  // from field 3, the state
        std::string f;
        int rtPriority = 0, policy = 0;
        for (int field = 3; fields >> f && field <= 41; ++field) {
            if (field == 40)
                rtPriority = std::stoi(f);
            if (field == 41)
                policy = std::stoi(f);
        }
        n += policy == SCHED_FIFO && rtPriority == priority;
    }
    closedir(d);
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
    if (!realTimeAllowed())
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
