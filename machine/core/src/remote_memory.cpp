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
RemoteMemory::Current::~Current() { currentRequest = previous; }

bool RemoteMemory::read(uint64_t address, void* destination, size_t length)
{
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
    auto start = steady_clock::now();
    auto left = [&] {
        auto spent = duration_cast<milliseconds>(steady_clock::now() - start).count();
        return int(std::max<int64_t>(0, leftMs_ - spent));
    };
    ml::Header h{};
    bool ok = ml::send(fd_, request, requestId_, payload, leftMs_, passFd) &&
              ml::receive(fd_, h, reply, {left(), left(), kRequestSpinUs, &connectionSpinners()}) ==
                  ml::Received::Message &&
              h.type == expected && h.requestId == requestId_;
    leftMs_ = left();
    return ok || fail();
}

}  // namespace machine
