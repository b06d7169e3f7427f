/*
 * Runs a machine as a child process for one test. The constructor makes a temporary folder, spawns
 * the program and blocks until it prints "ready" or its output ends; a failure shows as ready()
 * being false. Control commands then go over the socket in that folder, and the destructor stops
 * the child before it deletes files.
 */
#include "machine/machine_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "machine/control_client.h"
#include "machine/spawn.h"

namespace machine::testing {

std::string MachineProcess::binary() { return OSTREL_MACHINE_BINARY; }

MachineProcess::MachineProcess(std::vector<std::string> cards, std::string stateDir, std::vector<std::string> extraArgs)
{
    char folder[] = "/tmp/ostrel-machine-test-XXXXXX";
    if (!mkdtemp(folder))
        return;
    folder_ = folder;
    socket_ = folder_ + "/machine.sock";
    log_ = folder_ + "/machine.log";
    ownState_ = stateDir.empty();
    state_ = ownState_ ? folder_ + "/state" : stateDir;

    // Tests share the processors with many others at once: the machine's
    // threads stay ordinary unless a caller (a benchmark) asks for real time.
    std::vector<std::string> args = {binary(), "--socket", socket_, "--state", state_, "--log", log_,
                                     "--no-realtime"};
    for (auto& c : cards) {
        args.push_back("--card");
        args.push_back(c);
    }
    // Added last, so a --realtime here overrides the --no-realtime above.
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (pipe(out) != 0)
        return;
    pid_ = spawnProgram(args, out[1], -1, {out[0], out[1]});
    // The parent's copy of the write end must go, or fgets would never see EOF when the child
    // dies.
    close(out[1]);
    // "ready" arrives once every card is started; EOF means it died.
    FILE* in = fdopen(out[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, in))
        if (std::string(line) == "ready\n") {
            ready_ = true;
            break;
        }
    std::fclose(in);
}

MachineProcess::~MachineProcess()
{
    stop();
    std::error_code ec;
    if (!folder_.empty()) {
        if (ownState_)
            std::filesystem::remove_all(folder_, ec);
        else {
            // A caller's state folder is kept for a restart; remove deletes the temporary folder
            // only when it is empty.
            std::filesystem::remove(log_, ec);
            std::filesystem::remove(folder_, ec);
        }
    }
}

std::string MachineProcess::log() const
{
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string MachineProcess::control(const std::string& command) const
{
    std::string reply;
    return sendControl(command, reply, socket_) == ControlResult::Done ? reply : "error: " + reply;
}

int MachineProcess::stop()
{
    // Makes a second call harmless, as when the destructor follows a test's own stop. It also
    // keeps -1 away from kill, where it would address every process the user may signal.
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace machine::testing
