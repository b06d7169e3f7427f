/*
 * Moves whole messages over a stream socket by looping until the header and payload have passed in
 * full, and runs one-shot control commands on top of that. control() picks the path, connects,
 * sends its request, waits for the reply and closes the descriptor before parsing what came back.
 * Nothing here takes a lock, so threads sharing a descriptor must serialise their calls or their
 * bytes may interleave.
 */
#include "machine/wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace machine::wire {

namespace {

bool writeAll(int fd, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the process.
        ssize_t w = ::send(fd, b, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        b += w;
        n -= size_t(w);
    }
    return true;
}

bool readAll(int fd, void* p, size_t n)
{
    auto* b = static_cast<uint8_t*>(p);
    while (n > 0) {
        ssize_t r = ::recv(fd, b, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero is the peer's orderly close, so a message cut short fails like a broken connection.
        if (r <= 0)
            return false;
        b += r;
        n -= size_t(r);
    }
    return true;
}

// Relies on the Type values being contiguous; a type added after ControlReply must become the new
// upper bound.
bool knownType(uint32_t t) { return t >= uint32_t(Type::EnumerateRequest) && t <= uint32_t(Type::ControlReply); }

}  // namespace

bool send(int fd, Type type, uint64_t requestId, const std::vector<uint8_t>& payload)
{
    if (payload.size() > kMaxPayload)
        return false;
    uint8_t header[kHeaderSize];
    uint32_t t = uint32_t(type), n = uint32_t(payload.size());
    std::memcpy(header, &t, 4);
    std::memcpy(header + 4, &n, 4);
    std::memcpy(header + 8, &requestId, 8);
    std::vector<uint8_t> message(header, header + kHeaderSize);
    message.insert(message.end(), payload.begin(), payload.end());
    return writeAll(fd, message.data(), message.size());
}

bool receive(int fd, Header& header, std::vector<uint8_t>& payload)
{
    uint8_t raw[kHeaderSize];
    if (!readAll(fd, raw, sizeof raw))
        return false;
    uint32_t t, n;
    std::memcpy(&t, raw, 4);
    std::memcpy(&n, raw + 4, 4);
    std::memcpy(&header.requestId, raw + 8, 8);
    // Checked before the resize, so an announced length cannot force an allocation above 1 MiB.
    if (!knownType(t) || n > kMaxPayload)
        return false;
    header.type = Type(t);
    header.length = n;
    payload.resize(n);
    return n == 0 || readAll(fd, payload.data(), n);
}

bool control(const std::string& command, std::string& reply, const std::string& path)
{
    std::string target = path.empty() ? socketPath() : path;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equality is rejected too, because strcpy needs one byte for the terminating NUL.
    if (target.size() >= sizeof addr.sun_path) {
        reply = "socket path too long";
        return false;
    }
    std::strcpy(addr.sun_path, target.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        reply = "no machine at " + target;
        return false;
    }
    Header h;
    std::vector<uint8_t> payload;
    bool sent = send(fd, Type::ControlRequest, 1, Writer().str(command).data()) && receive(fd, h, payload) &&
                h.type == Type::ControlReply;
    ::close(fd);
    if (!sent) {
        reply = "the machine closed the connection";
        return false;
    }
    Reader r(payload);
    // A refusal carries text as well: ok 0, length 2, "no" returns false with reply "no".
    bool ok = r.u32() != 0;
    reply = r.str();
    return ok && r.ok();
}

std::string socketPath()
{
    // Testing *p makes a variable that is set but empty count as unset.
    if (const char* p = std::getenv("OSTREL_MACHINE"); p && *p)
        return p;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        return std::string(r) + "/ostrel/machine.sock";
    return "/tmp/ostrel-" + std::to_string(getuid()) + "/machine.sock";
}

}  // namespace machine::wire
