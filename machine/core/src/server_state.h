// What the socket server's two halves share: admission (socket_server.cpp)
// and the requests of an admitted connection (socket_requests.cpp).
#pragma once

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
    // The program's shared events: its HANDLE -> the handle the driver resolves.
    std::map<uint64_t, HANDLE> events;
};

// Closes the program's shared events (its process has ended).
void closeSharedEvents(SocketServer::Process& process);

// Closes a program's handle on its device, unless the device is being
// removed or its removal already closed the file.
void closeHandle(const SocketServer::Process::Handle& h);

}  // namespace machine
