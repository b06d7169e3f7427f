/*
 * Forks and executes a program with optional redirection of its output, and returns fork's result
 * to the parent.
 */
#include "machine/spawn.h"

#include <unistd.h>

namespace machine::testing {

pid_t spawnProgram(std::vector<std::string> argv, int out, int err, std::initializer_list<int> closeInChild,
                   const std::function<void()>& inChild)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (out != -1)
        dup2(out, STDOUT_FILENO);
    if (err != -1)
        dup2(err, STDERR_FILENO);
    // This runs after dup2, so the copies on stdout and stderr survive while the original
    // descriptors go.
    for (int fd : closeInChild)
        close(fd);
    if (inChild)
        inChild();
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

}  // namespace machine::testing
