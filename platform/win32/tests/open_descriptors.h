// Descriptors this test process has open, for tests that check nothing is
// left open.
#pragma once

#include <dirent.h>

#include <cstddef>

inline size_t openDescriptors()
{
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d))
        ++n;
    closedir(d);
    return n;
}
