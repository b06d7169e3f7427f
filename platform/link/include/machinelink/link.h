// The link between programs and ostrel-machine: its local socket, found by
// the same rules on both sides, and whole messages sent and received on it.
// The machine's socket server and the programs' Win32 layer both use this.
#pragma once

#include <atomic>
#include <cstdint>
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

// Whether a thread may spin in receive() now. Spinning threads hold
// processors: past a share of them, or on a machine whose processors all
// have work already, a spinner would keep the very thread it waits for (its
// peer, or another of its process's threads) off a processor, and the
// scheduler would count it among the busy threads that wait their turn
// after a wake-up. So at most `most` threads of a process spin at once, and
// none while the machine's other runnable threads are at least as many as
// its processors (read from the system at most every lookEveryNs, 20 ms).
// The others are the runnable threads less this process's exchanges: a
// spinner waits for a peer that works for it, a Worker works for a peer
// that waits for it, and each is two runnable threads that wait for each
// other rather than compete. The caller owns the object (one per process or
// server), so this library keeps no state of its own.
class Spinners {
public:
    // loadFile: where the runnable threads are read (null: not looked at).
    explicit Spinners(int most, const char* loadFile = "/proc/loadavg", int64_t lookEveryNs = 20'000'000)
        : most_(most), loadFile_(loadFile), lookEveryNs_(lookEveryNs)
    {
    }
    // The share of this machine's processors one process may spin on: half,
    // rounded up. Of a connection's two ends only the one waiting spins, so
    // a program's spinners and the machine's serving it hold about the
    // machine's processors at most.
    static int share();
    bool enter();
    void leave() { count_.fetch_sub(1, std::memory_order_relaxed); }

    // A thread's turn, kept from one spin to the next while its exchange
    // goes on (the machine serving one request of its program after
    // another), so that a busy connection writes the count only when it
    // begins spinning and when a spin runs out and it sleeps. The caller
    // owns it, one per thread, and it must not outlive the Spinners.
    class Turn {
    public:
        explicit Turn(Spinners& s) : s_(s) {}
        ~Turn() { giveBack(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // Whether the thread may spin now: a turn it holds is kept while
        // the machine has processors to spare, else it asks for one.
        bool take();
        void giveBack();
        bool held() const { return held_; }

    private:
        Spinners& s_;
        bool held_ = false;
    };

    // A thread that works on its peer's message while the peer waits (the
    // machine serving a request), for its lifetime.
    class Worker {
    public:
        explicit Worker(Spinners& s) : s_(s) { s_.working_.fetch_add(1, std::memory_order_relaxed); }
        ~Worker() { s_.working_.fetch_sub(1, std::memory_order_relaxed); }
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;

    private:
        Spinners& s_;
    };

private:
    bool processorsToSpare();
    // Every spin reads the first fields; the two counts are written by
    // threads as they start and stop, each on a line of its own so that
    // neither write takes the line the readers need.
    int most_;
    const char* loadFile_;
    int64_t lookEveryNs_;
    std::atomic<int64_t> nextLookNs_{0};
    std::atomic<bool> spare_{true};
    alignas(64) std::atomic<int> count_{0};
    alignas(64) std::atomic<int> working_{0};
};

// How long receive() waits; -1 is unbounded.
struct Waits {
    int startMs = -1;    // until the message's first byte arrives
    int messageMs = -1;  // from its first byte until its last
    // Before the first byte, polls the socket without sleeping for up to
    // this long, then sleeps (within startMs). A peer that answers within
    // the spin is heard without the wake-up of a sleeping thread, which on
    // another processor costs far more than the answer; a spin that ends
    // unanswered costs at most this much processor time.
    int spinUs = 0;
    // When set, the spin happens only while there is room among them.
    Spinners* spinners = nullptr;
    // When set, the spin happens with this turn (of `spinners`, which is
    // then not looked at): kept when the message begins, given back when
    // the spin runs out.
    Spinners::Turn* turn = nullptr;
    // When the spin runs out with nothing heard: sleeps up to napUs (a
    // message arriving meanwhile ends the nap), then spins again for up to
    // lateSpinUs before it sleeps for good. For a peer known to speak
    // again after about that long (an audio thread once a period), so that
    // its message finds this thread awake. Only without startMs.
    int napUs = 0;
    int lateSpinUs = 0;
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
