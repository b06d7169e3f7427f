/*
 * Runs the binary as a child process whose three standard streams are files in a fresh temporary
 * folder, waits for it within a time limit, then reads both outputs back and removes the folder.
 * With files in place of pipes, the child cannot block on a full pipe while the parent waits. If
 * the folder, the files or the fork fail, the result keeps its status of -1 and empty texts.
 */
#include "cardtool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace cardtool::testing {

namespace {

// A run that has not ended by then is hung on something: it is killed.
constexpr auto kRunLimit = std::chrono::seconds(60);

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

CardtoolRun runCardtool(const std::string& socketPath, const std::string& input)
{
    CardtoolRun run;
    char folder[] = "/tmp/cardtool-test-XXXXXX";
    if (!mkdtemp(folder))
        return run;
    const std::string in = std::string(folder) + "/in", out = std::string(folder) + "/out",
                      err = std::string(folder) + "/err";
    std::ofstream(in, std::ios::binary) << input;

    // Everything the child needs is made before fork: it only execs.
    std::vector<std::string> env;
    // An inherited value is left out so that the variable appears once. The length 15 includes the
    // equals sign, so a longer name with the same beginning is kept.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OSTREL_MACHINE=", 15) != 0)
            env.emplace_back(*e);
    env.push_back("OSTREL_MACHINE=" + socketPath);
    // The pointers lead into the strings of env, so they are taken after its last push_back, which
    // could move them.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = CARDTOOL_BINARY;
    char* argv[] = {binary.data(), nullptr};

    // The copies made by dup2 do not inherit close-on-exec, so the new program keeps the streams
    // but not these descriptors.
    int inFd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = (inFd >= 0 && outFd >= 0 && errFd >= 0) ? fork() : -1;
    if (pid == 0) {
        dup2(inFd, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        execve(argv[0], argv, envp.data());
        // Reached only when execve fails; _exit leaves the stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
    for (int fd : {inFd, outFd, errFd})
        if (fd >= 0)
            close(fd);

    if (pid > 0) {
        // The process's pidfd becomes readable when it ends; a run beyond the
        // limit is killed.
        int status = 0;
        pid_t done = 0;
        int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        pollfd p{pidfd, POLLIN, 0};
        if (pidfd < 0 || ::poll(&p, 1, int(std::chrono::milliseconds(kRunLimit).count())) == 1)
            done = waitpid(pid, &status, 0);  // without a pidfd: no limit
        if (pidfd >= 0)
            close(pidfd);
        if (done == 0) {
            // done is still 0 when poll timed out or failed. The second waitpid collects the
            // killed child, and run.status stays -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (done == pid && WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
        }
        run.out = readFile(out);
        run.err = readFile(err);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(folder);
    return run;
}

}  // namespace cardtool::testing
