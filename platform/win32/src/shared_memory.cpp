/*
 * Maps memory files received from the machine into this process and removes them again on request.
 * serveMapping parses a request, passes it to mapShared or unmapShared and sends the reply on the
 * same connection. Both helpers share a table of address and length under one lock, and only an
 * exact match in that table is ever unmapped.
 */
#include "shared_memory.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "machinelink/link.h"

namespace win32 {

namespace {

using machinelink::Type;

// The largest mapping the machine may ask for (its buffers are far smaller).
constexpr uint64_t kMaxMapping = 1ull << 30;

std::mutex mappingsLock;
std::map<uint64_t, uint64_t>& mappings()  // address -> length
{
    // Never freed, so it stays usable for threads still running at exit.
    static auto* m = new std::map<uint64_t, uint64_t>;
    return *m;
}

uint64_t mapShared(int memfd, uint64_t length)
{
    struct stat st;
    // With 4096-byte pages a length of 8192 passes and 5000 is refused.
    long page = sysconf(_SC_PAGESIZE);
    // Whole pages, and no page past the file's end (touching it would fault).
    if (length == 0 || length > kMaxMapping || length % uint64_t(page) != 0 || fstat(memfd, &st) != 0 ||
        uint64_t(st.st_size) < length)
        return 0;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
    if (p == MAP_FAILED)
        return 0;
    std::lock_guard<std::mutex> guard(mappingsLock);
    mappings()[uint64_t(uintptr_t(p))] = length;
    // 0 is kept for failure and travels to the machine as the reply's address.
    return uint64_t(uintptr_t(p));
}

bool unmapShared(uint64_t address, uint64_t length)
{
    std::lock_guard<std::mutex> guard(mappingsLock);
    auto it = mappings().find(address);
    if (it == mappings().end() || it->second != length)
        return false;
    munmap(reinterpret_cast<void*>(address), length);
    mappings().erase(it);
    return true;
}

}  // namespace

bool isMappingRequest(Type type) { return type == Type::MapRequest || type == Type::UnmapRequest; }

bool serveMapping(int fd, const machinelink::Header& h, const std::vector<uint8_t>& payload, int passedFd)
{
    machinelink::Reader in(payload);
    if (h.type == Type::MapRequest) {
        uint64_t length = in.u64();
        bool parsed = in.ok() && in.atEnd() && passedFd >= 0;
        uint64_t address = parsed ? mapShared(passedFd, length) : 0;
        if (passedFd >= 0)
            ::close(passedFd);  // the mapping holds the pages
        // A refused mapping is still answered, with address 0. False is left for a malformed
        // request or a failed send, after which call() drops the connection.
        return parsed && machinelink::send(fd, Type::MapReply, h.requestId, machinelink::Writer().u64(address).data());
    }
    // Unmapping needs no descriptor; one that came along is closed so that it does not leak.
    if (passedFd >= 0)
        ::close(passedFd);
    uint64_t address = in.u64(), length = in.u64();
    if (!in.ok() || !in.atEnd())
        return false;
    bool ok = unmapShared(address, length);
    return machinelink::send(fd, Type::UnmapReply, h.requestId, machinelink::Writer().u32(ok).data());
}

}  // namespace win32
