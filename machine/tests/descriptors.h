// Open descriptors of a process, for tests that check nothing is left open.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>

// Entries of a /proc/PID/fd folder; with sharedOnly, only memfds and
// eventfds, what a pin's buffer and a program's event hold (connections come
// and go with the tests' control commands).
inline size_t descriptors(const std::string& folder, bool sharedOnly = false)
{
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char target[256] = {};
            ssize_t len = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
            std::string t(target, len > 0 ? size_t(len) : 0);
            if (!sharedOnly || t.rfind("/memfd:", 0) == 0 || t == "anon_inode:[eventfd]")
                ++n;
        }
        closedir(d);
    }
    return n;
}
inline size_t ownDescriptors() { return descriptors("/proc/self/fd"); }
