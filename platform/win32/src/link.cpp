#include "link.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "shared_memory.h"

namespace win32 {

namespace {

using machinelink::Type;

// The process's anchor: a connection that carries no requests and lives
// until the process ends, so that the machine keeps this process's handles
// whichever threads come and go. Opened again when the machine it reached
// has gone (a new machine has been started since).
void holdAnchor()
{
    static std::mutex lock;
    static int anchor = -1;
    std::lock_guard<std::mutex> guard(lock);
    if (anchor >= 0) {
        char b;
        ssize_t r = ::recv(anchor, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;  // still connected
        ::close(anchor);
    }
    anchor = machinelink::connect();
}

struct Connection {
    int fd = -1;
    uint64_t nextId = 1;
    int toldPriority = 0;  // what the machine serves this connection at
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void drop()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        toldPriority = 0;
    }
};

thread_local Connection connection;
thread_local int threadPriority = 0;  // the thread's real-time priority (avrt.cpp)

// How long a thread polls for the machine's answer before it sleeps (the
// machine answers a control request within a few microseconds; a sleeping
// thread's wake-up on another processor costs many times that). Bounded, so
// a slow request costs at most this much processor time before the sleep.
constexpr int kReplySpinUs = 20;
machinelink::Spinners spinners(machinelink::Spinners::share());

// Answers one memory request of the machine; false when it does not parse.
bool serveMemory(int fd, const machinelink::Header& h, const std::vector<uint8_t>& payload)
{
    machinelink::Reader in(payload);
    uint64_t address = in.u64();
    if (h.type == Type::MemReadRequest) {
        uint32_t length = in.u32();
        if (!in.ok() || !in.atEnd() || length > machinelink::kMaxPayload - 64)
            return false;
        std::vector<uint8_t> data(length);
        bool ok = readOwnMemory(address, data.data(), length);
        machinelink::Writer w;
        w.u32(ok).bytes(data.data(), ok ? length : 0);
        return machinelink::send(fd, Type::MemReadReply, h.requestId, w.data());
    }
    std::vector<uint8_t> data = in.bytes();
    if (!in.ok() || !in.atEnd())
        return false;
    bool ok = writeOwnMemory(address, data.data(), data.size());
    return machinelink::send(fd, Type::MemWriteReply, h.requestId, machinelink::Writer().u32(ok).data());
}

bool openConnection()
{
    connection.fd = machinelink::connect();
    if (connection.fd < 0)
        return false;
    holdAnchor();
    return true;
}

bool ownMemory(uint64_t address, void* local, size_t length, bool write)
{
    if (length == 0)
        return true;
    struct iovec l{local, length}, r{reinterpret_cast<void*>(address), length};
    ssize_t n = write ? process_vm_writev(getpid(), &l, 1, &r, 1, 0) : process_vm_readv(getpid(), &l, 1, &r, 1, 0);
    return n == ssize_t(length);
}

}  // namespace

bool readOwnMemory(uint64_t address, void* local, size_t length) { return ownMemory(address, local, length, false); }

bool writeOwnMemory(uint64_t address, const void* local, size_t length)
{
    return ownMemory(address, const_cast<void*>(local), length, true);
}

namespace {

std::optional<Reply> exchange(Type type, const std::vector<uint8_t>& payload, int passFd)
{
    if (connection.fd < 0 && !openConnection())
        return std::nullopt;
    uint64_t id = connection.nextId++;
    if (!machinelink::send(connection.fd, type, id, payload, -1, passFd)) {
        // The machine this thread knew has gone; the request never reached
        // it, so it goes once to the machine running now, if any.
        connection.drop();
        if (!openConnection() || !machinelink::send(connection.fd, type, id, payload, -1, passFd)) {
            connection.drop();
            return std::nullopt;
        }
    }
    for (;;) {
        machinelink::Header h;
        std::vector<uint8_t> in;
        int passed = -1;
        // A Refused message (the machine's connection caps) ends the
        // connection like a machine that went away.
        machinelink::Waits waits;
        waits.spinUs = kReplySpinUs;
        waits.spinners = &spinners;
        if (machinelink::receive(connection.fd, h, in, waits, &passed) != machinelink::Received::Message ||
            h.requestId != id) {
            if (passed >= 0)
                ::close(passed);
            connection.drop();
            return std::nullopt;
        }
        if (isMappingRequest(h.type)) {
            if (!serveMapping(connection.fd, h, in, passed)) {
                connection.drop();
                return std::nullopt;
            }
            continue;
        }
        if (h.type == Type::MemReadRequest || h.type == Type::MemWriteRequest) {
            if (!serveMemory(connection.fd, h, in)) {
                connection.drop();
                return std::nullopt;
            }
            continue;
        }
        return Reply{h.type, std::move(in)};
    }
}

}  // namespace

void setThreadPriority(int realTimePriority) { threadPriority = realTimePriority; }

std::optional<Reply> call(Type type, const std::vector<uint8_t>& payload, int passFd)
{
    // The machine serves the connection at the thread's priority, told
    // before the first request after it changed (or on a new connection).
    if (connection.toldPriority != threadPriority) {
        const int wanted = threadPriority;
        machinelink::Writer w;
        w.u32(uint32_t(wanted));
        if (auto r = exchange(Type::SchedulingRequest, w.data(), -1); r && r->type == Type::SchedulingReply)
            connection.toldPriority = wanted;
    }
    return exchange(type, payload, passFd);
}

}  // namespace win32
