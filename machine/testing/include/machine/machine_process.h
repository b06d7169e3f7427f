// A running ostrel-machine for tests: started on a temporary socket and
// state folder, ready when it says so, stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace machine::testing {

class MachineProcess {
public:
    // cards: --card descriptions. stateDir: reused when given (a restart keeps the
    // cards' flash), else a new temporary folder. The machine runs with
    // --no-realtime unless extraArgs has --realtime (benchmarks).
    explicit MachineProcess(std::vector<std::string> cards, std::string stateDir = "",
                            std::vector<std::string> extraArgs = {});
    ~MachineProcess();
    MachineProcess(const MachineProcess&) = delete;
    MachineProcess& operator=(const MachineProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    const std::string& socketPath() const { return socket_; }
    const std::string& stateDir() const { return state_; }
    const std::string& logPath() const { return log_; }
    std::string log() const;
    // One control command; the reply text, or "error: ..." when refused.
    std::string control(const std::string& command) const;
    // SIGTERM and wait; the exit status (-1 when it did not exit normally).
    int stop();

    // The binary under test.
    static std::string binary();

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    bool ownState_ = false;
    std::string folder_, socket_, state_, log_;
};

}  // namespace machine::testing
