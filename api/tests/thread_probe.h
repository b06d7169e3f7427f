// The threads of this process as the system lists them: a test shows that
// a thread has ended by seeing it leave the list, not by waiting a while.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace quillane_test {

inline pid_t currentThreadId() { return pid_t(::syscall(SYS_gettid)); }

inline std::set<pid_t> processThreads()
{
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(pid_t(std::stol(entry.path().filename().string())));
    return ids;
}

// Waits until thread `id` has left the process; false after 10 s. A joined
// thread may still be listed for a moment after the join returns.
inline bool waitForThreadEnd(pid_t id)
{
    const std::string task = "/proc/self/task/" + std::to_string(id);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::exists(task)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quillane_test
