#include "link.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace win32 {

namespace {

using machine::wire::Type;

int connectToMachine()
{
    std::string path = machine::wire::socketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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
    anchor = connectToMachine();
}

struct Connection {
    int fd = -1;
    uint64_t nextId = 1;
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
    }
};

thread_local Connection connection;

bool ownMemory(uint64_t address, void* local, size_t length, bool write)
{
    if (length == 0)
        return true;
    struct iovec l{local, length}, r{reinterpret_cast<void*>(address), length};
    ssize_t n = write ? process_vm_writev(getpid(), &l, 1, &r, 1, 0) : process_vm_readv(getpid(), &l, 1, &r, 1, 0);
    return n == ssize_t(length);
}

// Answers one memory request of the machine; false when it does not parse.
bool serveMemory(int fd, const machine::wire::Header& h, const std::vector<uint8_t>& payload)
{
    machine::wire::Reader in(payload);
    uint64_t address = in.u64();
    if (h.type == Type::MemReadRequest) {
        uint32_t length = in.u32();
        if (!in.ok() || !in.atEnd() || length > machine::wire::kMaxPayload - 64)
            return false;
        std::vector<uint8_t> data(length);
        bool ok = ownMemory(address, data.data(), length, false);
        machine::wire::Writer w;
        w.u32(ok).bytes(data.data(), ok ? length : 0);
        return machine::wire::send(fd, Type::MemReadReply, h.requestId, w.data());
    }
    std::vector<uint8_t> data = in.bytes();
    if (!in.ok() || !in.atEnd())
        return false;
    bool ok = ownMemory(address, data.data(), data.size(), true);
    return machine::wire::send(fd, Type::MemWriteReply, h.requestId, machine::wire::Writer().u32(ok).data());
}

bool openConnection()
{
    connection.fd = connectToMachine();
    if (connection.fd < 0)
        return false;
    holdAnchor();
    return true;
}

}  // namespace

std::optional<Reply> call(Type type, const std::vector<uint8_t>& payload)
{
    if (connection.fd < 0 && !openConnection())
        return std::nullopt;
    uint64_t id = connection.nextId++;
    if (!machine::wire::send(connection.fd, type, id, payload)) {
        // The machine this thread knew has gone; the request never reached
        // it, so it goes once to the machine running now, if any.
        connection.drop();
        if (!openConnection() || !machine::wire::send(connection.fd, type, id, payload)) {
            connection.drop();
            return std::nullopt;
        }
    }
    for (;;) {
        machine::wire::Header h;
        std::vector<uint8_t> in;
        if (!machine::wire::receive(connection.fd, h, in) || h.requestId != id) {
            connection.drop();
            return std::nullopt;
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

}  // namespace win32
