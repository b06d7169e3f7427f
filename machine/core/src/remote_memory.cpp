/*
 * Gives the driver access to the requesting program's memory through messages on that program's
 * connection. RemoteMemory turns each read, write, map and unmap into one exchange() under a
 * shared time budget, and a failed exchange makes the later ones fail without sending.
 * CopiedMemory sits in front of it and serves ranges from copies that came with the request,
 * passing on what no copy can serve and keeping both sides in step.
 */
#include "remote_memory.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "connection_spin.h"
#include "machinelink/link.h"

namespace machine {

namespace ml = machinelink;
using ml::Type;

namespace {
thread_local RemoteMemory* currentRequest = nullptr;
}

RemoteMemory* RemoteMemory::current() { return currentRequest; }

RemoteMemory::Current::Current(RemoteMemory* memory) : previous(currentRequest) { currentRequest = memory; }
// Restoring the previous pointer lets these scopes nest, provided they end in reverse order on the
// same thread.
RemoteMemory::Current::~Current() { currentRequest = previous; }

bool RemoteMemory::read(uint64_t address, void* destination, size_t length)
{
    // A length too large for one message is refused before anything is sent, so the connection
    // stays usable.
    if (broken_ || length > ml::kMaxPayload - 64)
        return false;
    ml::Writer w;
    w.u64(address).u32(uint32_t(length));
    std::vector<uint8_t> reply;
    if (!exchange(Type::MemReadRequest, w.data(), Type::MemReadReply, reply))
        return false;
    ml::Reader r(reply);
    uint32_t ok = r.u32();
    std::vector<uint8_t> data = r.bytes();
    if (!r.ok() || !r.atEnd())
        return fail();
    // A refused or short read fails this copy only, and the destination is untouched. A reply that
    // does not parse breaks the connection instead.
    if (!ok || data.size() != length)
        return false;
    std::memcpy(destination, data.data(), length);
    return true;
}

bool RemoteMemory::write(uint64_t address, const void* source, size_t length)
{
    if (broken_ || length > ml::kMaxPayload - 64)
        return false;
    ml::Writer w;
    w.u64(address).bytes(source, length);
    std::vector<uint8_t> reply;
    if (!exchange(Type::MemWriteRequest, w.data(), Type::MemWriteReply, reply))
        return false;
    ml::Reader r(reply);
    uint32_t ok = r.u32();
    if (!r.ok() || !r.atEnd())
        return fail();
    return ok != 0;
}

uint64_t RemoteMemory::map(int memfd, uint64_t length)
{
    if (broken_)
        return 0;
    std::vector<uint8_t> reply;
    if (!exchange(Type::MapRequest, ml::Writer().u64(length).data(), Type::MapReply, reply, memfd))
        return 0;
    ml::Reader r(reply);
    uint64_t address = r.u64();
    // fail() returns false, which becomes address 0 here, the same result as a mapping the program
    // did not make.
    if (!r.ok() || !r.atEnd())
        return fail();
    return address;
}

bool RemoteMemory::unmap(uint64_t address, uint64_t length)
{
    if (broken_)
        return false;
    std::vector<uint8_t> reply;
    if (!exchange(Type::UnmapRequest, ml::Writer().u64(address).u64(length).data(), Type::UnmapReply, reply))
        return false;
    ml::Reader r(reply);
    uint32_t ok = r.u32();
    if (!r.ok() || !r.atEnd())
        return fail();
    return ok != 0;
}

bool RemoteMemory::exchange(Type request, const std::vector<uint8_t>& payload, Type expected,
                            std::vector<uint8_t>& reply, int passFd)
{
    using namespace std::chrono;
    auto now = [&] { return clock_ ? clock_() : steady_clock::now(); };
    auto start = now();
    auto spent = [&] { return duration_cast<milliseconds>(now() - start).count(); };
    auto left = [&] { return int(std::max<int64_t>(0, leftMs_ - spent())); };
    ml::Header h{};
    // The receive waits are computed after the send, from what it left: with 5000 ms and a send of
    // 1200 ms, 3800 ms remain. The request id must match too, so an answer to another request is
    // not taken for this one.
    bool ok = ml::send(fd_, request, requestId_, payload, leftMs_, passFd) &&
              ml::receive(fd_, h, reply, {left(), left(), kRequestSpinUs, &connectionSpinners()}) ==
                  ml::Received::Message &&
              h.type == expected && h.requestId == requestId_;
    // An answer that came after the budget ran out is late, however it came.
    int64_t took = spent();
    // A late answer fails even if it is well formed. Otherwise the time is deducted: 1500 ms of
    // 5000 leaves 3500 for the request's next exchange.
    ok = ok && took <= leftMs_;
    leftMs_ = int(std::max<int64_t>(0, leftMs_ - took));
    return ok || fail();
}

size_t CopiedMemory::add(uint64_t address, std::vector<uint8_t> bytes, bool writable)
{
    // Callers keep the index rather than a pointer, since growing the vector may move the copies.
    copies_.push_back(Copy{address, std::move(bytes), writable});
    return copies_.size() - 1;
}

const std::vector<uint8_t>* CopiedMemory::written(size_t index) const
{
    return index < copies_.size() && copies_[index].written ? &copies_[index].bytes : nullptr;
}

CopiedMemory::Copy* CopiedMemory::holding(uint64_t address, size_t length)
{
    for (auto& c : copies_)
        if (address >= c.address && length <= c.bytes.size() && address - c.address <= c.bytes.size() - length)
            return &c;
    return nullptr;
}

template <typename F>
void CopiedMemory::overlaps(uint64_t address, size_t length, F&& f)
{
    // A range that would wrap is cut at the top of the address space. As an example, 16 bytes at
    // 0x0FF8 against a copy at 0x1000 give offset 8 in the range, offset 0 in the copy and 8
    // bytes.
    uint64_t end = length > UINT64_MAX - address ? UINT64_MAX : address + length;
    for (auto& c : copies_) {
        uint64_t from = std::max(address, c.address), to = std::min(end, c.address + c.bytes.size());
        if (from < to)
            f(c, size_t(from - address), size_t(from - c.address), size_t(to - from));
    }
}

bool CopiedMemory::read(uint64_t address, void* destination, size_t length)
{
    if (Copy* c = holding(address, length)) {
        if (length)
            std::memcpy(destination, c->bytes.data() + (address - c->address), length);
        return true;
    }
    if (!program_.read(address, destination, length))
        return false;
    // The copies hold what the driver wrote there meanwhile.
    auto* range = static_cast<uint8_t*>(destination);
    // This must follow the program's read, or its older bytes would overwrite those of the copies.
    overlaps(address, length, [&](Copy& c, size_t inRange, size_t inCopy, size_t n) {
        std::memcpy(range + inRange, c.bytes.data() + inCopy, n);
    });
    return true;
}

bool CopiedMemory::write(uint64_t address, const void* source, size_t length)
{
    // A write inside a read-only copy, or one that only partly overlaps a copy, goes to the
    // program below.
    if (Copy* c = holding(address, length); c && c->writable) {
        if (length) {
            std::memcpy(c->bytes.data() + (address - c->address), source, length);
            // An empty write does not set this, so it alone sends no value back.
            c->written = true;
        }
        return true;
    }
    if (!program_.write(address, source, length))
        return false;
    // The program now holds these bytes; so do the copies of them.
    const auto* range = static_cast<const uint8_t*>(source);
    // written() hands back a copy whole, so without this update the reply could put old bytes over
    // the ones just written. The flag stays as it was, because the program already has these.
    overlaps(address, length, [&](Copy& c, size_t inRange, size_t inCopy, size_t n) {
        std::memcpy(c.bytes.data() + inCopy, range + inRange, n);
    });
    return true;
}

}  // namespace machine
