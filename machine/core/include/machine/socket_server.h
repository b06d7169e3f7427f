// The machine's local socket: one serving thread per connection, turning a
// program's create, close and device-control calls into IRPs on the
// published device stacks. Handles belong to the program's process (all its
// connections share them) and are closed when its last connection ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/directory.h"

namespace machine {

class SocketServer {
public:
    // Answers a control command line (the machine's control interface);
    // returns false with a message for a refused command.
    using ControlHandler = std::function<bool(const std::string& command, std::string& reply)>;

    SocketServer(DeviceDirectory& directory, std::string path);
    ~SocketServer();

    void setControlHandler(ControlHandler handler) { control_ = std::move(handler); }

    // Creates the folder (0700) and the socket (0600) and starts accepting.
    bool start(std::string* error);
    // Stops accepting, ends every connection and closes their handles.
    void stop();

    const std::string& path() const { return path_; }

    struct Process;  // a program's handles, shared by its connections

private:
    void acceptLoop();
    void serve(int fd, uint64_t connectionId, int pid);
    std::shared_ptr<Process> processFor(int pid);
    void releaseProcess(const std::shared_ptr<Process>& process);

    DeviceDirectory& directory_;
    std::string path_;
    ControlHandler control_;
    int listenFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::map<uint64_t, int> connections_;  // id -> fd
    std::condition_variable ended_;
    std::map<int, std::shared_ptr<Process>> processes_;
    uint64_t nextConnection_ = 1;
};

// Makes the socket's folder: created 0700 when missing; refused when it
// exists but belongs to another user or others can write it.
bool prepareSocketFolder(const std::string& socketPath, std::string* error);

}  // namespace machine
