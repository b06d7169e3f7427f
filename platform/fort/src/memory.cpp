#include "memory.h"

#include <atomic>
#include <cstdlib>

#include "fort.h"

namespace {

std::atomic<void* (*)(size_t)> g_malloc{&std::malloc};
std::atomic<void (*)(void*)> g_free{&std::free};

}  // namespace

namespace fort {

void* allocate(std::size_t size)
{
    // malloc(0) may legally return NULL; never ask for nothing.
    void* block = g_malloc.load()(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void release(void* block) noexcept
{
    if (block)
        g_free.load()(block);
}

}  // namespace fort

void ft_set_memory_funcs(void* (*f_malloc)(size_t size), void (*f_free)(void* ptr))
{
    if (!f_malloc && !f_free) {
        g_malloc = &std::malloc;
        g_free = &std::free;
        return;
    }
    // A half-given pair would free blocks with the wrong function.
    if (!f_malloc || !f_free)
        return;
    g_malloc = f_malloc;
    g_free = f_free;
}
