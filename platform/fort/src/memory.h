// The table's memory: every block comes from the functions set with
// ft_set_memory_funcs, so a test can make any allocation fail. A failed
// allocation throws std::bad_alloc inside the library; the API functions
// turn it into NULL or FT_MEMORY_ERROR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace fort {

void* allocate(std::size_t size);  // throws std::bad_alloc
void release(void* block) noexcept;

template <class T>
struct Allocator {
    using value_type = T;

    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(fort::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { release(p); }

    template <class U>
    bool operator==(const Allocator<U>&) const noexcept
    {
        return true;
    }
};

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;
template <class T>
using Vector = std::vector<T, Allocator<T>>;

}  // namespace fort
