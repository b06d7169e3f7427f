// An allocator for the tables that fails on demand, installed for the life
// of one test.
#pragma once

#include <cstdlib>

#include "fort.h"

namespace fort_test {

inline long g_allocationsLeft = -1;  // < 0: never fail

inline void* failingMalloc(size_t size)
{
    if (g_allocationsLeft == 0)
        return nullptr;
    if (g_allocationsLeft > 0)
        --g_allocationsLeft;
    return std::malloc(size);
}

class FailingMemory {
public:
    FailingMemory() { ft_set_memory_funcs(&failingMalloc, &std::free); }
    ~FailingMemory()
    {
        g_allocationsLeft = -1;
        ft_set_memory_funcs(nullptr, nullptr);
    }

    // The next `count` allocations succeed, the ones after fail.
    void failAfter(long count) { g_allocationsLeft = count; }
    void neverFail() { g_allocationsLeft = -1; }
};

}  // namespace fort_test
