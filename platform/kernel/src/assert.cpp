// Fatal faults: a failed assertion or a bug check ends the process loudly,
// as a bug check stops the real system.
#include <cstdio>
#include <cstdlib>

#include "wdm.h"

void NtAssertFailed(const char* expression, const char* file, int line)
{
    std::fprintf(stderr, "kernel assertion failed: %s (%s:%d)\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}

void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4)
{
    std::fprintf(stderr, "*** STOP: 0x%08X (0x%llX, 0x%llX, 0x%llX, 0x%llX)\n", code, (unsigned long long)p1,
                 (unsigned long long)p2, (unsigned long long)p3, (unsigned long long)p4);
    std::fflush(stderr);
    std::abort();
}

SIZE_T RtlCompareMemory(const VOID* a, const VOID* b, SIZE_T length)
{
    const UCHAR* x = static_cast<const UCHAR*>(a);
    const UCHAR* y = static_cast<const UCHAR*>(b);
    SIZE_T i = 0;
    while (i < length && x[i] == y[i])
        ++i;
    return i;
}
