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
#include "program_mapper.h"
#include "server_state.h"

namespace machine {

namespace {

namespace ml = machinelink;
using ml::Type;

// Tells a program why its connection is not served, then closes it. The
// message fits an empty socket buffer, so the send does not wait.
void refuse(int fd, const std::string& reason)
{
    DbgPrint("machine: connection refused: %s\n", reason.c_str());
    ml::send(fd, Type::Refused, 0, ml::Writer().str(reason).data(), 0);
    ::close(fd);
}

}  // namespace

void closeHandle(const SocketServer::Process::Handle& h)
{
    if (!h.node->enter())
        return;
    if (h.node->dropFile(h.file))
        closeFile(h.node->node().device, h.file);
    h.node->leave();
}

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
    // Pins' buffers are mapped in the programs that open them.
    nthost::portcls::setClientMapper(&programMapper());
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
    closeSharedEvents(*process);
    programMapper().forgetProcess(process->pid);
}

}  // namespace machine
