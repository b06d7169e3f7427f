// What the socket server's two halves share: admission (socket_server.cpp)
// and the requests of an admitted connection (socket_requests.cpp).
#pragma once

#include <atomic>
#include <map>

#include "machine/socket_server.h"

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
    // Handles closed so far, counted as each leaves the table (under the
    // lock): a connection's copies of the entries it used stay good while
    // this does not move.
    std::atomic<uint64_t> closes{0};
    // The program's shared events: its HANDLE -> the handle the driver resolves.
    std::map<uint64_t, HANDLE> events;
};

// The entries of the program's handle table that one connection used: its
// requests find their handle here without the process's lock, which all
// the program's threads would otherwise take on every request. Dropped
// whole when any handle of the program closes.
struct HandleCopies {
    uint64_t closes = 0;
    std::map<uint64_t, SocketServer::Process::Handle> handles;
};

// The program's handle as this connection knows it, or null; good until the
// connection's next lookup.
const SocketServer::Process::Handle* findHandle(SocketServer::Process& process, HandleCopies& copies,
                                                uint64_t handle);

// Closes the program's shared events (its process has ended).
void closeSharedEvents(SocketServer::Process& process);

// Closes a program's handle on its device, unless the device is being
// removed or its removal already closed the file.
void closeHandle(const SocketServer::Process::Handle& h);

}  // namespace machine
