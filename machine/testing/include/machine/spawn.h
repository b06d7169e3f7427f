// Starting a program of the build from a test: fork, wire its standard
// output and error, exec.
#pragma once

#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace machine::testing {

// Starts argv[0] with the arguments argv. In the child, `out` and `err`
// (when not -1) become standard output and error, the descriptors of
// `closeInChild` are closed, and `inChild` runs just before the exec (to
// change the child's environment). The child's pid, or -1 when fork failed.
pid_t spawnProgram(std::vector<std::string> argv, int out, int err, std::initializer_list<int> closeInChild,
                   const std::function<void()>& inChild = {});

}  // namespace machine::testing
