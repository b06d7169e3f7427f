// The client of the machine's control interface: one command line sent on a
// connection of its own, the machine's answer back. Used by the tests of
// every folder (through MachineProcess) and by ostrel-control.
#pragma once

#include <string>

namespace machine::testing {

enum class ControlResult {
    Done,         // reply holds the machine's answer
    Refused,      // reply holds the machine's reason
    Unreachable,  // no machine answered; reply says why
};

// socketPath: the machine's socket; empty follows the socket rules
// (machinelink::socketPath()).
ControlResult sendControl(const std::string& command, std::string& reply, const std::string& socketPath = "");

}  // namespace machine::testing
