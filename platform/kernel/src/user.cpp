// User memory of the requesting program and the requester's identity.
#include <sys/uio.h>
#include <unistd.h>

#include "internal.h"
#include "nthost/user.h"

// The first address past user memory: a range may end exactly here but not beyond.
ULONG_PTR MmUserProbeAddress = 0x7FFFFFFF0000ull;

namespace {

// This process's memory through process_vm_readv/writev, which fail with
// EFAULT on an address that is not mapped with the needed access instead
// of faulting.
class LocalProcess : public nthost::user::Memory {
public:
    bool read(uint64_t address, void* destination, size_t length) override
    {
        return transfer(address, destination, length, false);
    }
    bool write(uint64_t address, const void* source, size_t length) override
    {
        return transfer(address, const_cast<void*>(source), length, true);
    }

private:
    static bool transfer(uint64_t address, void* local, size_t length, bool toRemote)
    {
        // An empty transfer succeeds whatever the address, without a system call.
        if (length == 0)
            return true;
        struct iovec l{local, length}, r{reinterpret_cast<void*>(address), length};
        ssize_t n = toRemote ? process_vm_writev(getpid(), &l, 1, &r, 1, 0)
                             : process_vm_readv(getpid(), &l, 1, &r, 1, 0);
        // A short count is a failure too, although the bytes before the bad address may already
        // have been moved.
        return n == ssize_t(length);
    }
};

// Each thread has its own requester. Null in any of these selects a default: this process's
// memory, or the real thread or process id. The memory object is not owned here.
thread_local nthost::user::Memory* threadMemory = nullptr;
thread_local HANDLE threadId = nullptr;
thread_local HANDLE processId = nullptr;

bool inUserRange(const volatile void* address, SIZE_T length)
{
    uintptr_t a = uintptr_t(address);
    // The first test catches a sum that wraps past the top of the address space. With the default
    // limit, one byte at 0x7FFFFFFEFFFF passes and two do not. Whether the range is mapped is not
    // looked at.
    return a + length >= a && a + length <= MmUserProbeAddress;
}

}  // namespace

namespace nthost::user {

Memory& localProcess()
{
    static LocalProcess* local = new LocalProcess;
    return *local;
}

void setThreadMemory(Memory* memory) { ::threadMemory = memory; }
// The :: is needed: inside this namespace the plain name means this function, not the variable.
Memory& threadMemory() { return ::threadMemory ? *::threadMemory : localProcess(); }

void setThreadIdentity(HANDLE thread, HANDLE process)
{
    threadId = thread;
    processId = process;
}

}  // namespace nthost::user

// Checks numbers and touches no memory, so an unmapped address shows up only when it is copied.
// Length 0 passes before any other check.
NTSTATUS ProbeForRead(const volatile VOID* Address, SIZE_T Length, ULONG Alignment)
{
    if (Length == 0)
        return STATUS_SUCCESS;
    // The mask needs Alignment to be a power of two: for 4, address 0x1002 leaves 2 and is
    // refused.
    if (Alignment > 1 && (uintptr_t(Address) & (Alignment - 1)))
        return STATUS_DATATYPE_MISALIGNMENT;
    return inUserRange(Address, Length) ? STATUS_SUCCESS : STATUS_ACCESS_VIOLATION;
}

NTSTATUS ProbeForWrite(volatile VOID* Address, SIZE_T Length, ULONG Alignment)
{
    NTSTATUS status = ProbeForRead(Address, Length, Alignment);
    // Length 0 succeeded without a range check, so the address must not be touched.
    if (!NT_SUCCESS(status) || Length == 0)
        return status;
    // Touch every page for writing, keeping its contents, as the platform's
    // probe does.
    auto& memory = nthost::user::threadMemory();
    uintptr_t a = uintptr_t(Address), end = a + Length;
    // The first step uses the address itself, later ones the start of each page. With 4096-byte
    // pages, two bytes at 0x1FFF touch 0x1FFF and 0x2000.
    for (uintptr_t p = a; p < end; p = (p & ~uintptr_t(PAGE_SIZE - 1)) + PAGE_SIZE) {
        UCHAR b;
        if (!memory.read(p, &b, 1) || !memory.write(p, &b, 1))
            return STATUS_ACCESS_VIOLATION;
    }
    return STATUS_SUCCESS;
}

NTSTATUS MmCopyFromUser(PVOID Destination, const volatile VOID* UserSource, SIZE_T Length)
{
    // The range is checked on every copy, so a caller need not have probed first.
    if (!inUserRange(UserSource, Length))
        return STATUS_ACCESS_VIOLATION;
    return nthost::user::threadMemory().read(uintptr_t(UserSource), Destination, Length) ? STATUS_SUCCESS
                                                                                        : STATUS_ACCESS_VIOLATION;
}

NTSTATUS MmCopyToUser(volatile VOID* UserDestination, const VOID* Source, SIZE_T Length)
{
    if (!inUserRange(UserDestination, Length))
        return STATUS_ACCESS_VIOLATION;
    return nthost::user::threadMemory().write(uintptr_t(UserDestination), Source, Length) ? STATUS_SUCCESS
                                                                                         : STATUS_ACCESS_VIOLATION;
}

NTSTATUS MmZeroUser(volatile VOID* UserDestination, SIZE_T Length)
{
    static const UCHAR zeros[4096] = {};
    uintptr_t p = uintptr_t(UserDestination);
    // Works in pieces of the zero buffer's size: 10000 bytes go as 4096, 4096 and 1808. If a piece
    // fails, the earlier ones stay zeroed.
    while (Length > 0) {
        SIZE_T n = Length < sizeof zeros ? Length : sizeof zeros;
        NTSTATUS status = MmCopyToUser(reinterpret_cast<volatile VOID*>(p), zeros, n);
        if (!NT_SUCCESS(status))
            return status;
        p += n;
        Length -= n;
    }
    return STATUS_SUCCESS;
}

HANDLE PsGetCurrentThreadId(VOID) { return threadId ? threadId : ntk::threadKey(); }
HANDLE PsGetCurrentProcessId(VOID) { return processId ? processId : (HANDLE)(uintptr_t)getpid(); }
