// The host's side of user memory and requester identity. Each request thread
// may name the memory of its requesting program; without one, the memory is
// this process's own, reached with fault checking (a bad address fails the
// copy instead of crashing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "wdm.h"

namespace nthost::user {

class Memory {
public:
    virtual ~Memory() = default;
    virtual bool read(uint64_t address, void* destination, size_t length) = 0;
    virtual bool write(uint64_t address, const void* source, size_t length) = 0;
};

// This process, checked: unmapped or unreadable/unwritable pages fail.
Memory& localProcess();

// The accessor of the calling thread (null: localProcess()).
void setThreadMemory(Memory* memory);
Memory& threadMemory();

// The identity PsGetCurrentThreadId / PsGetCurrentProcessId answer on the
// calling thread (null: the thread's own).
void setThreadIdentity(HANDLE threadId, HANDLE processId);

struct Scope {
    Scope(Memory* memory, HANDLE threadId, HANDLE processId)
    {
        setThreadMemory(memory);
        setThreadIdentity(threadId, processId);
    }
    ~Scope()
    {
        setThreadMemory(nullptr);
        setThreadIdentity(nullptr, nullptr);
    }
};

}  // namespace nthost::user
