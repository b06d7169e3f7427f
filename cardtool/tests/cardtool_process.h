// Runs the real cardtool binary with a scripted standard input against a
// machine, and keeps what it printed.
#pragma once

#include <string>

namespace cardtool::testing {

struct CardtoolRun {
    int status = -1;  // exit status; -1 when it did not exit by itself in time
    std::string out;  // standard output
    std::string err;  // standard error
};

// socketPath goes to OSTREL_MACHINE; input is the whole standard input,
// closed after its last byte.
CardtoolRun runCardtool(const std::string& socketPath, const std::string& input);

}  // namespace cardtool::testing
