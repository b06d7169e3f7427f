#include "machinelink/link.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace machinelink {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll(); -1 when there is none.
int leftMs(const Clock::time_point* deadline)
{
    if (!deadline)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until fd is ready for events; false on timeout or error.
bool ready(int fd, short events, const Clock::time_point* deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, leftMs(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

// One sendmsg with the descriptor as SCM_RIGHTS.
ssize_t sendWithDescriptor(int fd, const uint8_t* b, size_t n, int flags, int passFd)
{
    iovec io{const_cast<uint8_t*>(b), n};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    return ::sendmsg(fd, &m, flags);
}

// One recvmsg; descriptors that came with the bytes are kept in *kept (the
// first) or closed (the rest, or all when kept is null or already set).
ssize_t receiveBytes(int fd, uint8_t* b, size_t n, int* kept)
{
    iovec io{b, n};
    // Room for a few, so that a peer sending several loses them all
    // to close() rather than to the kernel's truncation.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t r = ::recvmsg(fd, &m, MSG_CMSG_CLOEXEC);
    if (r < 0)
        return r;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int d;
            std::memcpy(&d, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (kept && *kept < 0)
                *kept = d;
            else
                ::close(d);
        }
    }
    return r;
}

}  // namespace

std::string socketPath()
{
    if (const char* p = std::getenv("OSTREL_MACHINE"); p && *p)
        return p;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        return std::string(r) + "/ostrel/machine.sock";
    return "/tmp/ostrel-" + std::to_string(getuid()) + "/machine.sock";
}

int connect(const std::string& path)
{
    std::string target = path.empty() ? socketPath() : path;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (target.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, target.c_str(), target.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send(int fd, Type type, uint64_t requestId, const std::vector<uint8_t>& payload, int timeoutMs, int passFd)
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

    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const Clock::time_point* bound = timeoutMs >= 0 ? &deadline : nullptr;
    const uint8_t* b = message.data();
    size_t left = message.size();
    while (left > 0) {
        int flags = MSG_NOSIGNAL | (bound ? MSG_DONTWAIT : 0);
        ssize_t w = passFd >= 0 ? sendWithDescriptor(fd, b, left, flags, passFd) : ::send(fd, b, left, flags);
        if (w > 0)
            passFd = -1;  // it went with the first bytes
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && bound && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!ready(fd, POLLOUT, bound))
                return false;
            continue;
        }
        if (w <= 0)
            return false;
        b += w;
        left -= size_t(w);
    }
    return true;
}

namespace {
Received receiveOne(int fd, Header& header, std::vector<uint8_t>& payload, Waits waits, int* kept);
}

Received receive(int fd, Header& header, std::vector<uint8_t>& payload, Waits waits, int* passedFd)
{
    int kept = -1;
    Received result = receiveOne(fd, header, payload, waits, &kept);
    // Only the types that carry one may bring one.
    if (passedFd && result == Received::Message && carriesDescriptor(header.type)) {
        *passedFd = kept;
    } else {
        if (passedFd)
            *passedFd = -1;
        if (kept >= 0)
            ::close(kept);
    }
    return result;
}

namespace {

Received receiveOne(int fd, Header& header, std::vector<uint8_t>& payload, Waits waits, int* kept)
{
    MessageParser parser;
    Clock::time_point deadline{};
    bool bounded = false;
    if (waits.startMs >= 0) {
        deadline = Clock::now() + std::chrono::milliseconds(waits.startMs);
        bounded = true;
    }
    uint8_t buffer[16384];
    while (parser.state() == MessageParser::State::Header || parser.state() == MessageParser::State::Payload) {
        if (bounded && !ready(fd, POLLIN, &deadline))
            return Received::TimedOut;
        bool wasStarted = parser.started();
        ssize_t r = receiveBytes(fd, buffer, std::min(sizeof buffer, parser.wanted()), kept);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return Received::Closed;
        parser.feed(buffer, size_t(r));
        if (!wasStarted) {
            // The message has begun: from here on its own bound applies.
            bounded = waits.messageMs >= 0;
            if (bounded)
                deadline = Clock::now() + std::chrono::milliseconds(waits.messageMs);
        }
    }
    if (parser.state() == MessageParser::State::Bad)
        return Received::Bad;
    header = parser.header();
    payload.swap(parser.payload());
    return Received::Message;
}

}  // namespace

}  // namespace machinelink
