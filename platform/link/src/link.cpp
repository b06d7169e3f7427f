#include "machinelink/link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

// Sleeps until fd has input or `us` have passed; true when input came.
bool napUntilInput(int fd, int us)
{
    const timespec span{us / 1'000'000, long(us % 1'000'000) * 1000};
    pollfd p{fd, POLLIN, 0};
    return ::ppoll(&p, 1, &span, nullptr) > 0;  // interrupted: a shorter nap, which the late spin covers
}

// One sendmsg of the parts, with passFd (when >= 0) as SCM_RIGHTS.
ssize_t sendParts(int fd, msghdr& m, int flags, int passFd)
{
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    m.msg_control = nullptr;
    m.msg_controllen = 0;
    if (passFd >= 0) {
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    ssize_t w = ::sendmsg(fd, &m, flags);
    m.msg_control = nullptr;
    m.msg_controllen = 0;
    return w;
}

// One recvmsg; descriptors that came with the bytes are kept in *kept (the
// first) or closed (the rest, or all when kept is null or already set).
ssize_t receiveBytes(int fd, uint8_t* b, size_t n, int flags, int* kept)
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
    ssize_t r = ::recvmsg(fd, &m, flags | MSG_CMSG_CLOEXEC);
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

int Spinners::share() { return std::max(1, int(std::thread::hardware_concurrency() + 1) / 2); }

bool Spinners::enter()
{
    if (!processorsToSpare())
        return false;
    if (count_.fetch_add(1, std::memory_order_relaxed) < most_)
        return true;
    count_.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

bool Spinners::Turn::take()
{
    if (!held_)
        return held_ = s_.enter();
    if (s_.processorsToSpare())
        return true;
    giveBack();
    return false;
}

void Spinners::Turn::giveBack()
{
    if (held_)
        s_.leave();
    held_ = false;
}

bool Spinners::processorsToSpare()
{
    if (!loadFile_)
        return true;
    int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    int64_t next = nextLookNs_.load(std::memory_order_relaxed);
    if (now < next || !nextLookNs_.compare_exchange_strong(next, now + lookEveryNs_, std::memory_order_relaxed))
        return spare_.load(std::memory_order_relaxed);
    // The fourth field of /proc/loadavg: runnable threads now, then all of them.
    bool spare = true;
    int fd = ::open(loadFile_, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[128] = {};
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        double a, b, c;
        int running = 0, total = 0;
        if (n > 0 && std::sscanf(text, "%lf %lf %lf %d/%d", &a, &b, &c, &running, &total) == 5) {
            int exchanges = count_.load(std::memory_order_relaxed) + working_.load(std::memory_order_relaxed);
            spare = running - 2 * exchanges < int(std::thread::hardware_concurrency());
        }
    }
    spare_.store(spare, std::memory_order_relaxed);
    return spare;
}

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

    Clock::time_point deadline{};
    const Clock::time_point* bound = nullptr;
    if (timeoutMs >= 0) {
        deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        bound = &deadline;
    }
    // Header and payload in one system call, without copying them together.
    iovec parts[2] = {{header, kHeaderSize}, {const_cast<uint8_t*>(payload.data()), payload.size()}};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = payload.empty() ? 1 : 2;
    while (m.msg_iovlen > 0) {
        ssize_t w = sendParts(fd, m, MSG_NOSIGNAL | (bound ? MSG_DONTWAIT : 0), passFd);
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
        // A partial write: drop what went, go on with the rest.
        size_t sent = size_t(w);
        while (m.msg_iovlen > 0 && sent >= m.msg_iov[0].iov_len) {
            sent -= m.msg_iov[0].iov_len;
            ++m.msg_iov;
            --m.msg_iovlen;
        }
        if (m.msg_iovlen > 0) {
            m.msg_iov[0].iov_base = static_cast<uint8_t*>(m.msg_iov[0].iov_base) + sent;
            m.msg_iov[0].iov_len -= sent;
        }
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
    bool spinning = waits.spinUs > 0 &&
                    (waits.turn ? waits.turn->take() : !waits.spinners || waits.spinners->enter());
    // Leaves the spinners when the spin ends, however it ends; a kept turn
    // only when the spin runs out (`ranOut`).
    struct SpinTurn {
        Spinners* spinners;
        Spinners::Turn* kept;
        bool* spinning;
        ~SpinTurn() { end(false); }
        void end(bool ranOut)
        {
            if (*spinning && kept && ranOut)
                kept->giveBack();
            else if (*spinning && !kept && spinners)
                spinners->leave();
            *spinning = false;
        }
    } turn{waits.spinners, waits.turn, &spinning};
    Clock::time_point spinEnd = spinning ? Clock::now() + std::chrono::microseconds(waits.spinUs) : Clock::time_point{};
    bool napping = spinning && !bounded && waits.napUs > 0;
    uint8_t buffer[16384];
    while (parser.state() == MessageParser::State::Header || parser.state() == MessageParser::State::Payload) {
        bool wasStarted = parser.started();
        // A read that does not wait, and a wait only when nothing is there
        // yet. The wait is a poll() for input, never a blocking read: a
        // thread asleep in a read is woken each time the peer takes a
        // message this side sent (the socket's write-space wake-up goes to
        // the same wait queue), and each such wake-up costs as much as a
        // request; a poll() for input sleeps through it.
        ssize_t r = receiveBytes(fd, buffer, std::min(sizeof buffer, parser.wanted()), MSG_DONTWAIT, kept);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (spinning) {
                if (Clock::now() < spinEnd) {
                    __builtin_ia32_pause();
                    continue;
                }
                if (napping) {
                    // The turn stays held through the nap: the late spin follows.
                    napping = false;
                    if (napUntilInput(fd, waits.napUs))
                        continue;
                    spinEnd = Clock::now() + std::chrono::microseconds(waits.lateSpinUs);
                    continue;
                }
                turn.end(true);
            }
            if (!ready(fd, POLLIN, bounded ? &deadline : nullptr))
                return bounded ? Received::TimedOut : Received::Closed;
            continue;
        }
        if (r <= 0)
            return Received::Closed;
        parser.feed(buffer, size_t(r));
        if (!wasStarted) {
            // The message has begun: from here on its own bound applies.
            turn.end(false);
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
