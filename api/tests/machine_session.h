// A running ostrel-machine with the library opened on it: the machine is
// started on a temporary socket, the programs' socket variable points to
// it, and apiOpen() has found its cards. The end closes the library first.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine_process.h"
#include "quillane/quillane.h"

namespace quillane_test {

class MachineSession {
public:
    explicit MachineSession(std::vector<std::string> cards, std::vector<std::string> extraArgs = {})
        : machine_(std::make_unique<machine::testing::MachineProcess>(std::move(cards), "", std::move(extraArgs)))
    {
        if (machine_->ready())
            setenv("OSTREL_MACHINE", machine_->socketPath().c_str(), 1);
    }
    ~MachineSession()
    {
        Ostrel::apiClose();
        machine_.reset();
        unsetenv("OSTREL_MACHINE");
    }
    bool ready() const { return machine_->ready(); }
    Ostrel::ISystem& api() { return Ostrel::apiOpen(); }
    // One control command of the machine; fails the test when refused.
    std::string control(const std::string& command)
    {
        std::string reply = machine_->control(command);
        EXPECT_EQ(reply.rfind("error", 0), std::string::npos) << command << ": " << reply;
        return reply;
    }
    machine::testing::MachineProcess& machine() { return *machine_; }

private:
    std::unique_ptr<machine::testing::MachineProcess> machine_;
};

}  // namespace quillane_test
