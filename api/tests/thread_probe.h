// The threads of this process as the system lists them: a test shows that
// a thread has ended by waiting on the thread itself, not by waiting a while.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

namespace quillane_test {

inline pid_t currentThreadId() { return pid_t(::syscall(SYS_gettid)); }

inline std::set<pid_t> processThreads()
{
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(pid_t(std::stol(entry.path().filename().string())));
    return ids;
}

// Waits until thread `id` has ended; false when it still runs after 10 s.
// A pidfd of the thread becomes readable when the thread exits; a thread
// already gone cannot be opened (ESRCH).
inline bool waitForThreadEnd(pid_t id)
{
    constexpr unsigned kPidfdThread = O_EXCL;  // PIDFD_THREAD
    int fd = int(::syscall(SYS_pidfd_open, id, kPidfdThread));
    if (fd < 0)
        return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 10000);
    ::close(fd);
    return ready == 1;
}

}  // namespace quillane_test
