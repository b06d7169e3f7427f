// Pool allocation with four-character tags. Every live allocation is
// accounted per tag (nthost/pool.h reads the counts and arms failures).
#pragma once

#include "nt/base.h"

typedef enum _POOL_TYPE {
    NonPagedPool = 0,
    NonPagedPoolExecute = NonPagedPool,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolNx = 512,
    NonPagedPoolNxCacheAligned = 516,
} POOL_TYPE;

typedef ULONG64 POOL_FLAGS;
#define POOL_FLAG_UNINITIALIZED 0x0000000000000002ULL
#define POOL_FLAG_CACHE_ALIGNED 0x0000000000000008ULL
#define POOL_FLAG_RAISE_ON_FAILURE 0x0000000000000020ULL
#define POOL_FLAG_NON_PAGED 0x0000000000000040ULL
#define POOL_FLAG_NON_PAGED_EXECUTE 0x0000000000000080ULL
#define POOL_FLAG_PAGED 0x0000000000000100ULL

// Builds a tag from its four characters in reading order: the first
// character is the low byte, so pool tools show the tag as written (the
// platform's multi-character constant 'RDSO' is the same value as "OSDR").
constexpr ULONG PoolTag(const char (&s)[5])
{
    return (ULONG)(UCHAR)s[3] << 24 | (ULONG)(UCHAR)s[2] << 16 | (ULONG)(UCHAR)s[1] << 8 | (ULONG)(UCHAR)s[0];
}

// ExAllocatePool2 zeroes unless POOL_FLAG_UNINITIALIZED is given.
PVOID ExAllocatePool2(POOL_FLAGS Flags, SIZE_T NumberOfBytes, ULONG Tag);
// ExAllocatePoolWithTag does not zero: the block is filled with 0xCD so that
// code reading memory it never wrote shows up in tests.
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
PVOID ExAllocatePoolZero(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
VOID ExFreePoolWithTag(PVOID P, ULONG Tag);
VOID ExFreePool(PVOID P);

#include <new>

// Driver objects allocate from pool through this base: `new (NonPagedPoolNx,
// tag) T(...)` and `delete p` (the class-level operators stand in for the
// global operator new/delete that a driver binary defines for itself).
struct PoolObject {
    static void* operator new(size_t size, POOL_TYPE type, ULONG tag) noexcept
    {
        return ExAllocatePoolZero(type, size, tag);
    }
    static void* operator new(size_t size, POOL_FLAGS flags, ULONG tag) noexcept
    {
        return ExAllocatePool2(flags, size, tag);
    }
    static void operator delete(void* p) noexcept
    {
        if (p)
            ExFreePool(p);
    }
    // Matching placement delete: used when a constructor cannot run.
    static void operator delete(void* p, POOL_TYPE, ULONG) noexcept { operator delete(p); }
    static void operator delete(void* p, POOL_FLAGS, ULONG) noexcept { operator delete(p); }
};
