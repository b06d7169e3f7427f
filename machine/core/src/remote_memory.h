// The requesting program's memory, reached over its connection while one
// of its requests runs on this thread: reads and writes of its bytes (the
// driver's user-pointer copies), and mappings of shared pages in it (a
// WaveRT buffer). The time the program takes to answer is bounded over the
// whole request (SocketLimits::memoryReplyMs, spent by every exchange), so
// that neither one silent answer nor many slow ones keep the card. An
// exchange that fails or runs out of time breaks the connection (a late
// answer would be out of step), and every later exchange of the request
// fails at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/socket_server.h"
#include "machinelink/messages.h"
#include "nthost/user.h"

namespace machine {

class RemoteMemory : public nthost::user::Memory {
public:
    RemoteMemory(int fd, uint64_t requestId, const SocketLimits& limits, int pid)
        : fd_(fd), requestId_(requestId), leftMs_(limits.memoryReplyMs), clock_(limits.replyClock), pid_(pid)
    {
    }
    bool broken() const { return broken_; }
    int pid() const { return pid_; }

    bool read(uint64_t address, void* destination, size_t length) override;
    bool write(uint64_t address, const void* source, size_t length) override;
    // Maps `length` bytes of the memfd shared in the program; its address
    // there, 0 when the program did not map it.
    uint64_t map(int memfd, uint64_t length);
    // Unmaps a mapping the program made for map(); false when it refused.
    bool unmap(uint64_t address, uint64_t length);

    // The request running on the calling thread (set by a Current), or null.
    static RemoteMemory* current();
    struct Current {
        explicit Current(RemoteMemory* memory);
        ~Current();
        RemoteMemory* previous;
    };

private:
    bool exchange(machinelink::Type request, const std::vector<uint8_t>& payload, machinelink::Type expected,
                  std::vector<uint8_t>& reply, int passFd = -1);
    bool fail()
    {
        broken_ = true;  // the program went away, spoke out of turn or did not answer
        return false;
    }
    int fd_;
    uint64_t requestId_;
    int leftMs_;  // of the request's budget
    std::function<std::chrono::steady_clock::time_point()> clock_;  // the budget's; empty: steady
    int pid_;
    bool broken_ = false;
};

// The program's memory with copies of some of its buffers that came with
// the request (a small property and its value): the driver's reads inside a
// copy are served from it, its writes inside a writable copy land in it (and
// go back with the reply); every other read or write goes to the program,
// and what it reads or writes of a copy's bytes is taken from, or kept in,
// the copy, so the driver sees one memory as if nothing were copied.
class CopiedMemory : public nthost::user::Memory {
public:
    explicit CopiedMemory(nthost::user::Memory& program) : program_(program) {}
    // Copies must not overlap nor wrap around; returns the copy's index.
    size_t add(uint64_t address, std::vector<uint8_t> bytes, bool writable);
    // The bytes of copy `index` when the driver wrote in it, else null.
    const std::vector<uint8_t>* written(size_t index) const;

    bool read(uint64_t address, void* destination, size_t length) override;
    bool write(uint64_t address, const void* source, size_t length) override;

private:
    struct Copy {
        uint64_t address;
        std::vector<uint8_t> bytes;
        bool writable;
        bool written = false;
    };
    // The copy holding [address, address + length) whole, or null.
    Copy* holding(uint64_t address, size_t length);
    // f(copy, offset in the range, offset in the copy, bytes) for each copy
    // that [address, address + length) overlaps.
    template <typename F>
    void overlaps(uint64_t address, size_t length, F&& f);
    nthost::user::Memory& program_;
    std::vector<Copy> copies_;
};

}  // namespace machine
