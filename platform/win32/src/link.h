// The program's link to the machine: one connection per thread (the
// machine serves each on its own thread, which is the requesting thread of
// the driver), plus one anchor connection that lives as long as the process
// so that handles survive the threads that opened them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machinelink/link.h"

namespace win32 {

struct Reply {
    machinelink::Type type;
    std::vector<uint8_t> payload;
};

// Sends one request on the calling thread's connection and waits for its
// reply, serving the machine's reads and writes of this process's memory
// meanwhile (and its mappings, shared_memory.h). Empty when no machine
// answers (not running, or gone). passFd >= 0 goes with the request (SCM_RIGHTS).
std::optional<Reply> call(machinelink::Type type, const std::vector<uint8_t>& payload, int passFd = -1);

// The calling thread's real-time priority (0: ordinary), which the machine
// is told before the thread's next request so that it serves the thread's
// requests at it.
void setThreadPriority(int realTimePriority);

// Copies between this process's memory at `address` and `local`, checked:
// false where a page is not mapped, not readable or (writing) not writable.
bool readOwnMemory(uint64_t address, void* local, size_t length);
bool writeOwnMemory(uint64_t address, const void* local, size_t length);

}  // namespace win32
