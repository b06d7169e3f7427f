// The link between programs and ostrel-machine: its local socket, found by
// the same rules on both sides, and whole messages sent and received on it.
// The machine's socket server and the programs' Win32 layer both use this.
#pragma once

#include <string>
#include <vector>

#include "machinelink/messages.h"

namespace machinelink {

// The socket's path: $OSTREL_MACHINE, else $XDG_RUNTIME_DIR/ostrel/machine.sock,
// else /tmp/ostrel-<uid>/machine.sock.
std::string socketPath();

// A connected socket to the machine at path (socketPath() when empty), or -1
// when nothing listens there (or the path does not fit a socket address).
int connect(const std::string& path = "");

// Sends one whole message; false on a closed or broken connection, a payload
// over kMaxPayload, or (timeoutMs >= 0) a peer that does not take the bytes
// within timeoutMs. passFd >= 0 rides with the message's first byte
// (SCM_RIGHTS); the caller keeps its own copy.
bool send(int fd, Type type, uint64_t requestId, const std::vector<uint8_t>& payload, int timeoutMs = -1,
          int passFd = -1);

// How long receive() waits; -1 is unbounded.
struct Waits {
    int startMs = -1;    // until the message's first byte arrives
    int messageMs = -1;  // from its first byte until its last
};

enum class Received {
    Message,   // header and payload are set
    Closed,    // the connection ended or broke
    Bad,       // a header of an unknown type or announcing over kMaxPayload
    TimedOut,  // a wait of Waits ran out (the connection is then out of step)
};

// Receives one whole message, never reading past its end. A descriptor that
// rode with it goes to *passedFd (close-on-exec; -1 when none came); with
// passedFd null, or beyond the first, or with a message that is not
// received whole, every descriptor that came is closed.
Received receive(int fd, Header& header, std::vector<uint8_t>& payload, Waits waits = {}, int* passedFd = nullptr);

}  // namespace machinelink
