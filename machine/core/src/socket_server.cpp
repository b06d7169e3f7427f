#include "machine/socket_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/wire.h"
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

using wire::Type;

// The requesting program's memory, reached over its connection while one
// of its requests runs on this thread.
class RemoteMemory : public nthost::user::Memory {
public:
    RemoteMemory(int fd, uint64_t requestId) : fd_(fd), requestId_(requestId) {}
    bool broken() const { return broken_; }

    bool read(uint64_t address, void* destination, size_t length) override
    {
        if (broken_ || length > wire::kMaxPayload - 64)
            return false;
        wire::Writer w;
        w.u64(address).u32(uint32_t(length));
        wire::Header h;
        std::vector<uint8_t> reply;
        if (!wire::send(fd_, Type::MemReadRequest, requestId_, w.data()) || !wire::receive(fd_, h, reply) ||
            h.type != Type::MemReadReply)
            return fail();
        wire::Reader r(reply);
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
        if (broken_ || length > wire::kMaxPayload - 64)
            return false;
        wire::Writer w;
        w.u64(address).bytes(source, length);
        wire::Header h;
        std::vector<uint8_t> reply;
        if (!wire::send(fd_, Type::MemWriteRequest, requestId_, w.data()) || !wire::receive(fd_, h, reply) ||
            h.type != Type::MemWriteReply)
            return fail();
        wire::Reader r(reply);
        uint32_t ok = r.u32();
        if (!r.ok() || !r.atEnd())
            return fail();
        return ok != 0;
    }

private:
    bool fail()
    {
        broken_ = true;  // the program went away or spoke out of turn
        return false;
    }
    int fd_;
    uint64_t requestId_;
    bool broken_ = false;
};

std::vector<uint8_t> statusOnly(NTSTATUS status) { return wire::Writer().u32(uint32_t(status)).data(); }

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

SocketServer::SocketServer(DeviceDirectory& directory, std::string path)
    : directory_(directory), path_(std::move(path))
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
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ::close(probe);
        *error = "another machine serves " + path_;
        return false;
    }
    ::close(probe);
    ::unlink(path_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    mode_t old = ::umask(0177);  // the socket is created 0600
    int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(path_.c_str(), 0600) != 0 || ::listen(listenFd_, 64) != 0) {
        *error = "cannot listen on " + path_ + ": " + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void SocketServer::stop()
{
    if (listenFd_ < 0)
        return;
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(path_.c_str());
    std::unique_lock<std::mutex> guard(lock_);
    for (auto& [id, fd] : connections_)
        ::shutdown(fd, SHUT_RDWR);
    ended_.wait(guard, [&] { return connections_.empty(); });
}

void SocketServer::acceptLoop()
{
    while (!stopping_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        // Programs of another user are refused before anything is read.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            ::close(fd);
            continue;
        }
        std::lock_guard<std::mutex> guard(lock_);
        uint64_t id = nextConnection_++;
        connections_[id] = fd;
        // Detached: stop() waits for the connection table to empty instead.
        std::thread([this, fd, id, pid = cred.pid] { serve(fd, id, pid); }).detach();
    }
}

std::shared_ptr<SocketServer::Process> SocketServer::processFor(int pid)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto& p = processes_[pid];
    if (!p) {
        p = std::make_shared<Process>();
        p->pid = pid;
    }
    ++p->connections;
    return p;
}

void SocketServer::releaseProcess(const std::shared_ptr<Process>& process)
{
    // Called by a connection as it ends; the last one closes the handles.
    std::map<uint64_t, Process::Handle> handles;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (--process->connections > 0)
            return;
        processes_.erase(process->pid);
    }
    {
        std::lock_guard<std::mutex> guard(process->lock);
        handles.swap(process->handles);
    }
    for (auto& [id, h] : handles)
        closeHandle(h);
}

void SocketServer::serve(int fd, uint64_t connectionId, int pid)
{
    std::shared_ptr<Process> process = processFor(pid);

    wire::Header header;
    std::vector<uint8_t> payload;
    while (wire::receive(fd, header, payload)) {
        wire::Reader in(payload);
        bool ok = true;
        switch (header.type) {
        case Type::EnumerateRequest: {
            auto nodes = directory_.present();
            wire::Writer w;
            w.u32(uint32_t(nodes.size()));
            for (const auto& n : nodes) {
                w.str(n->node().instanceId).str(n->node().service).u32(uint32_t(n->node().interfaces.size()));
                for (const auto& i : n->node().interfaces)
                    w.raw(&i.classGuid, sizeof(GUID)).str(i.path);
            }
            ok = in.atEnd() && wire::send(fd, Type::EnumerateReply, header.requestId, w.data());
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
            ok = wire::send(fd, Type::CreateReply, header.requestId,
                            wire::Writer().u32(uint32_t(status)).u64(handle).data());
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
            ok = wire::send(fd, Type::CloseReply, header.requestId,
                            statusOnly(found ? STATUS_SUCCESS : STATUS_INVALID_HANDLE));
            break;
        }
        case Type::IoctlRequest: {
            uint64_t handle = in.u64();
            uint32_t code = in.u32();
            uint32_t outLength = in.u32();
            std::vector<uint8_t> input = in.bytes();
            if (!in.ok() || !in.atEnd() || outLength > wire::kMaxPayload - 64) {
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
            RemoteMemory remote(fd, header.requestId);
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
                                              reinterpret_cast<HANDLE>(intptr_t(pid)));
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
            wire::Writer w;
            w.u32(uint32_t(status)).u64(information).bytes(system.data(), outBytes);
            ok = wire::send(fd, Type::IoctlReply, header.requestId, w.data());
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
            ok = wire::send(fd, Type::ControlReply, header.requestId, wire::Writer().u32(done).str(reply).data());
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
    std::lock_guard<std::mutex> guard(lock_);
    connections_.erase(connectionId);
    ended_.notify_all();
}

}  // namespace machine
