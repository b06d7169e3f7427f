#include "machine/socket_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "machinelink/link.h"
#include "nthost/io.h"
#include "nthost/user.h"

namespace machine {

struct SocketServer::Process {
    int pid = 0;
    int connections = 0;  // guarded by the server's lock
    std::mutex lock;
    uint64_t nextHandle = 1;
    struct Handle {
        std::shared_ptr<NodeState> node;
        PFILE_OBJECT file;
    };
    std::map<uint64_t, Handle> handles;
};

namespace {

namespace ml = machinelink;
using ml::Type;

// The requesting program's memory, reached over its connection while one
// of its requests runs on this thread. The time the program takes to answer
// is bounded over the whole request (SocketLimits::memoryReplyMs, spent by
// every exchange), so that neither one silent answer nor many slow ones keep
// the card. An exchange that fails or runs out of time breaks the connection
// (a late answer would be out of step), and every later copy of the request
// fails at once.
class RemoteMemory : public nthost::user::Memory {
public:
    RemoteMemory(int fd, uint64_t requestId, int budgetMs) : fd_(fd), requestId_(requestId), leftMs_(budgetMs) {}
    bool broken() const { return broken_; }

    bool read(uint64_t address, void* destination, size_t length) override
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

    bool write(uint64_t address, const void* source, size_t length) override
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

private:
    bool exchange(Type request, const std::vector<uint8_t>& payload, Type expected, std::vector<uint8_t>& reply)
    {
        using namespace std::chrono;
        auto start = steady_clock::now();
        auto left = [&] {
            auto spent = duration_cast<milliseconds>(steady_clock::now() - start).count();
            return int(std::max<int64_t>(0, leftMs_ - spent));
        };
        ml::Header h{};
        bool ok = ml::send(fd_, request, requestId_, payload, leftMs_) &&
                  ml::receive(fd_, h, reply, {left(), left()}) == ml::Received::Message && h.type == expected &&
                  h.requestId == requestId_;
        leftMs_ = left();
        return ok || fail();
    }
    bool fail()
    {
        broken_ = true;  // the program went away, spoke out of turn or did not answer
        return false;
    }
    int fd_;
    uint64_t requestId_;
    int leftMs_;  // of the request's budget
    bool broken_ = false;
};

// Tells a program why its connection is not served, then closes it. The
// message fits an empty socket buffer, so the send does not wait.
void refuse(int fd, const std::string& reason)
{
    DbgPrint("machine: connection refused: %s\n", reason.c_str());
    ml::send(fd, Type::Refused, 0, ml::Writer().str(reason).data(), 0);
    ::close(fd);
}

std::vector<uint8_t> statusOnly(NTSTATUS status) { return ml::Writer().u32(uint32_t(status)).data(); }

// Closes a program's handle on its device, unless the device is being
// removed or its removal already closed the file.
void closeHandle(const SocketServer::Process::Handle& h)
{
    if (!h.node->enter())
        return;
    if (h.node->dropFile(h.file))
        closeFile(h.node->node().device, h.file);
    h.node->leave();
}

}  // namespace

bool prepareSocketFolder(const std::string& socketPath, std::string* error)
{
    std::string folder = socketPath.substr(0, socketPath.find_last_of('/'));
    if (folder.empty())
        folder = "/";
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        // The parent must exist; only the last level is created here.
        if (::mkdir(folder.c_str(), 0700) != 0) {
            *error = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    // Another user who can write the folder could replace the socket.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022) != 0) {
        *error = folder + " must be a folder of this user that others cannot write";
        return false;
    }
    return true;
}

SocketServer::SocketServer(DeviceDirectory& directory, std::string path, SocketLimits limits)
    : directory_(directory), path_(std::move(path)), limits_(limits),
      starter_([](std::function<void()> serve) { std::thread(std::move(serve)).detach(); })
{
}

SocketServer::~SocketServer() { stop(); }

bool SocketServer::start(std::string* error)
{
    if (!prepareSocketFolder(path_, error))
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.size() >= sizeof addr.sun_path) {
        *error = "socket path too long: " + path_;
        return false;
    }
    std::strcpy(addr.sun_path, path_.c_str());
    // A socket file left by a machine that died is replaced; a live one is not.
    if (int probe = ml::connect(path_); probe >= 0) {
        ::close(probe);
        *error = "another machine serves " + path_;
        return false;
    }
    ::unlink(path_.c_str());
    // Non-blocking, so that the accept thread waits in poll() without
    // holding a descriptor for the next connection (a blocking accept
    // reserves one), and the spare one is taken back at once.
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    mode_t old = ::umask(0177);  // the socket is created 0600
    int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(path_.c_str(), 0600) != 0 || ::listen(listenFd_, 64) != 0) {
        *error = "cannot listen on " + path_ + ": " + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    reserveFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void SocketServer::stop()
{
    if (listenFd_ < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    ended_.notify_all();  // ends a back-off of the accept thread
    uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) != sizeof one)
        ::shutdown(listenFd_, SHUT_RDWR);  // no wake-up descriptor: wake its poll() this way
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    for (int* fd : {&reserveFd_, &wakeFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    ::unlink(path_.c_str());
    std::unique_lock<std::mutex> guard(lock_);
    for (auto& [id, fd] : connections_)
        ::shutdown(fd, SHUT_RDWR);
    ended_.wait(guard, [&] { return connections_.empty(); });
}

void SocketServer::acceptLoop()
{
    while (!stopping_) {
        pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(waits, wakeFd_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
            backOff();
            continue;
        }
        if (stopping_)
            return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            continue;
        // Out of descriptors (EMFILE, ENFILE) or kernel memory (ENOBUFS,
        // ENOMEM): the waiting connection cannot be served now, but later
        // ones may be. The machine keeps accepting after a pause.
        if (errno == EMFILE || errno == ENFILE)
            refuseOneWithReserve();
        backOff();
    }
}

void SocketServer::refuseOneWithReserve()
{
    // The spare descriptor makes room to take the waiting connection off
    // the queue and tell it why, instead of leaving it to hang there.
    if (reserveFd_ < 0)
        return;
    ::close(reserveFd_);
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        refuse(fd, "the machine is out of file descriptors");
    reserveFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void SocketServer::backOff()
{
    std::unique_lock<std::mutex> guard(lock_);
    ended_.wait_for(guard, std::chrono::milliseconds(100), [&] { return stopping_.load(); });
}

void SocketServer::admit(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // Programs of another user are refused before anything is read.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        ::close(fd);
        return;
    }
    std::string refusal;
    std::shared_ptr<Process> process;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto& p = processes_[cred.pid];
        if (!p) {
            p = std::make_shared<Process>();
            p->pid = cred.pid;
        }
        if (connections_.size() >= size_t(limits_.connections)) {
            refusal = "the machine serves " + std::to_string(limits_.connections) + " connections, its most";
        } else if (p->connections >= limits_.connectionsPerProcess) {
            refusal = "process " + std::to_string(cred.pid) + " holds " + std::to_string(p->connections) +
                      " connections, the most one program may";
        } else {
            ++p->connections;
            process = p;
            id = nextConnection_++;
            connections_[id] = fd;
        }
        if (!process && p->connections == 0)
            processes_.erase(cred.pid);
    }
    if (!process) {
        refuse(fd, refusal);
        return;
    }
    try {
        // Detached: stop() waits for the connection table to empty instead.
        starter_([this, fd, id, process] { serve(fd, id, process); });
    } catch (const std::exception& e) {
        // No thread for this connection (std::system_error): it alone is refused.
        releaseProcess(process);
        forget(id);
        refuse(fd, std::string("the machine cannot start a thread for this connection: ") + e.what());
    }
}

void SocketServer::forget(uint64_t connectionId)
{
    std::lock_guard<std::mutex> guard(lock_);
    connections_.erase(connectionId);
    ended_.notify_all();
}

void SocketServer::releaseProcess(const std::shared_ptr<Process>& process)
{
    // Called by a connection as it ends; the last one closes the handles.
    std::map<uint64_t, Process::Handle> handles;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (--process->connections > 0)
            return;
        if (auto it = processes_.find(process->pid); it != processes_.end() && it->second == process)
            processes_.erase(it);
    }
    {
        std::lock_guard<std::mutex> guard(process->lock);
        handles.swap(process->handles);
    }
    for (auto& [id, h] : handles)
        closeHandle(h);
}

void SocketServer::serve(int fd, uint64_t connectionId, std::shared_ptr<Process> process)
{
    ml::Header header;
    std::vector<uint8_t> payload;
    // A connection may stay idle, but a message once begun must be complete
    // within its bound.
    while (ml::receive(fd, header, payload, {-1, limits_.messageMs}) == ml::Received::Message) {
        ml::Reader in(payload);
        bool ok = true;
        switch (header.type) {
        case Type::EnumerateRequest: {
            auto nodes = directory_.present();
            ml::Writer w;
            w.u32(uint32_t(nodes.size()));
            for (const auto& n : nodes) {
                w.str(n->node().instanceId).str(n->node().service).u32(uint32_t(n->node().interfaces.size()));
                for (const auto& i : n->node().interfaces)
                    w.raw(&i.classGuid, sizeof(GUID)).str(i.path);
            }
            ok = in.atEnd() && ml::send(fd, Type::EnumerateReply, header.requestId, w.data());
            break;
        }
        case Type::CreateRequest: {
            std::string path = in.str();
            in.u32();  // desired access: every interface opens read-write
            if (!in.ok() || !in.atEnd()) {
                ok = false;
                break;
            }
            NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
            uint64_t handle = 0;
            if (auto node = directory_.find(path); node && node->enter()) {
                if (PFILE_OBJECT file = openFile(node->node().device, &status)) {
                    node->addFile(file);
                    std::lock_guard<std::mutex> guard(process->lock);
                    handle = process->nextHandle++;
                    process->handles[handle] = {node, file};
                }
                node->leave();
            }
            ok = ml::send(fd, Type::CreateReply, header.requestId,
                            ml::Writer().u32(uint32_t(status)).u64(handle).data());
            break;
        }
        case Type::CloseRequest: {
            uint64_t handle = in.u64();
            if (!in.ok() || !in.atEnd()) {
                ok = false;
                break;
            }
            Process::Handle h{};
            bool found;
            {
                std::lock_guard<std::mutex> guard(process->lock);
                auto it = process->handles.find(handle);
                found = it != process->handles.end();
                if (found) {
                    h = it->second;
                    process->handles.erase(it);
                }
            }
            if (found)
                closeHandle(h);
            ok = ml::send(fd, Type::CloseReply, header.requestId,
                            statusOnly(found ? STATUS_SUCCESS : STATUS_INVALID_HANDLE));
            break;
        }
        case Type::IoctlRequest: {
            uint64_t handle = in.u64();
            uint32_t code = in.u32();
            uint32_t outLength = in.u32();
            std::vector<uint8_t> input = in.bytes();
            if (!in.ok() || !in.atEnd() || outLength > ml::kMaxPayload - 64) {
                ok = false;
                break;
            }
            Process::Handle h{};
            {
                std::lock_guard<std::mutex> guard(process->lock);
                auto it = process->handles.find(handle);
                if (it != process->handles.end())
                    h = it->second;
            }
            NTSTATUS status = STATUS_INVALID_HANDLE;
            ULONG_PTR information = 0;
            std::vector<uint8_t> system(std::max<size_t>(input.size(), outLength));
            RemoteMemory remote(fd, header.requestId, limits_.memoryReplyMs);
            if (h.node && !h.node->enter()) {
                status = STATUS_DEVICE_REMOVED;
            } else if (h.node) {
                std::copy(input.begin(), input.end(), system.begin());
                IO_STACK_LOCATION s{};
                s.MajorFunction = IRP_MJ_DEVICE_CONTROL;
                s.FileObject = h.file;
                s.Parameters.DeviceIoControl.IoControlCode = code;
                s.Parameters.DeviceIoControl.InputBufferLength = ULONG(input.size());
                s.Parameters.DeviceIoControl.OutputBufferLength = outLength;
                {
                    // The driver runs in this thread as the requesting thread.
                    nthost::user::Scope scope(&remote, reinterpret_cast<HANDLE>(connectionId),
                                              reinterpret_cast<HANDLE>(intptr_t(process->pid)));
                    IO_STATUS_BLOCK r = nthost::io::sendSync(h.node->node().device, s,
                                                             system.empty() ? nullptr : system.data());
                    status = r.Status;
                    information = r.Information;
                }
                h.node->leave();
            }
            if (remote.broken()) {
                ok = false;
                break;
            }
            // Buffered output returns only on success or warning statuses.
            size_t outBytes = (uint32_t(status) >> 30) == 3 ? 0 : std::min<size_t>(information, outLength);
            ml::Writer w;
            w.u32(uint32_t(status)).u64(information).bytes(system.data(), outBytes);
            ok = ml::send(fd, Type::IoctlReply, header.requestId, w.data());
            break;
        }
        case Type::ControlRequest: {
            std::string command = in.str();
            if (!in.ok() || !in.atEnd()) {
                ok = false;
                break;
            }
            std::string reply = "no control interface";
            bool done = control_ && control_(command, reply);
            ok = ml::send(fd, Type::ControlReply, header.requestId, ml::Writer().u32(done).str(reply).data());
            break;
        }
        default:
            ok = false;  // a reply type, or one the machine never receives
            break;
        }
        if (!ok)
            break;
    }
    releaseProcess(process);
    process.reset();
    ::close(fd);
    forget(connectionId);
}

}  // namespace machine
