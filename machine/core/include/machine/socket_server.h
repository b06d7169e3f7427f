// The machine's local socket: one serving thread per connection, turning a
// program's create, close and device-control calls into IRPs on the
// published device stacks. Handles belong to the program's process (all its
// connections share them) and are closed when its last connection ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/directory.h"

namespace machine {

// What one program may cost the machine. A connection past a cap is sent a
// Refused message naming the cap and closed.
struct SocketLimits {
    // How long, in all, the machine waits during one device control for the
    // program to take and answer its reads and writes of the program's
    // memory. The driver holds the card's command mutex meanwhile, so a
    // program that does not answer must not keep it: the copy fails as a bad
    // pointer would (STATUS_ACCESS_VIOLATION) and the connection is closed
    // after the request. A program answers in microseconds; seconds leave
    // room for a loaded machine. The driver's own time does not count.
    int memoryReplyMs = 5000;
    // The clock that budget is measured on; empty: the steady clock. Tests
    // stand a slow program in with a clock they move forward.
    std::function<std::chrono::steady_clock::time_point()> replyClock;
    // How long one message may take from its first byte to its last.
    int messageMs = 10000;
    // Connections of one program (peer process) and of all programs together:
    // a program holds one per thread that calls the layer, plus one anchor.
    int connectionsPerProcess = 64;
    int connections = 256;
    // Events one program may share at once (each holds a descriptor of the
    // machine); past it a share is refused with STATUS_INSUFFICIENT_RESOURCES.
    int eventsPerProcess = 256;
};

class SocketServer {
public:
    // Answers a control command line (the machine's control interface);
    // returns false with a message for a refused command.
    using ControlHandler = std::function<bool(const std::string& command, std::string& reply)>;
    // Runs one connection's serving function on a thread of its own; throws
    // (std::system_error) when no thread can be created.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    SocketServer(DeviceDirectory& directory, std::string path, SocketLimits limits = {});
    ~SocketServer();

    void setControlHandler(ControlHandler handler) { control_ = std::move(handler); }
    // Tests replace how serving threads are started; set before start().
    void setThreadStarter(ThreadStarter starter) { starter_ = std::move(starter); }

    // Creates the folder (0700) and the socket (0600) and starts accepting.
    bool start(std::string* error);
    // Stops accepting, ends every connection and closes their handles.
    void stop();

    const std::string& path() const { return path_; }

    struct Process;  // a program's handles, shared by its connections

private:
    void acceptLoop();
    void admit(int fd);
    void refuseOneWithReserve();
    void backOff();
    void serve(int fd, uint64_t connectionId, std::shared_ptr<Process> process);

    // socket_requests.cpp: the messages of an admitted connection.
    struct Request;
    using RequestHandler = bool (SocketServer::*)(Request&);
    struct RequestRoute {
        uint32_t type;
        RequestHandler handler;
    };
    static const RequestRoute kRoutes[];
    bool onEnumerate(Request& r);
    bool onCreate(Request& r);
    bool onClose(Request& r);
    bool onIoctl(Request& r);
    bool onPinCreate(Request& r);
    bool onNeitherIoctl(Request& r);
    bool onEventShare(Request& r);
    bool onEventClose(Request& r);
    bool onScheduling(Request& r);
    // Enters a new handle of the program's process for the file.
    uint64_t addHandle(Request& r, const std::shared_ptr<NodeState>& node, PFILE_OBJECT file);
    bool onControl(Request& r);
    void releaseProcess(const std::shared_ptr<Process>& process);
    void forget(uint64_t connectionId);

    DeviceDirectory& directory_;
    std::string path_;
    SocketLimits limits_;
    ControlHandler control_;
    ThreadStarter starter_;
    int listenFd_ = -1;
    int reserveFd_ = -1;  // given up to accept and refuse one connection when out of descriptors
    int wakeFd_ = -1;     // an eventfd: stop() ends the accept thread's wait
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::map<uint64_t, int> connections_;  // id -> fd
    std::condition_variable ended_;        // a connection ended, or stop() began
    std::map<int, std::shared_ptr<Process>> processes_;
    uint64_t nextConnection_ = 1;
};

// Makes the socket's folder: created 0700 when missing; refused when it
// exists but belongs to another user or others can write it.
bool prepareSocketFolder(const std::string& socketPath, std::string* error);

}  // namespace machine
