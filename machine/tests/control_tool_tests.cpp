// ostrel-control against a running ostrel-machine: one command per run, the
// machine's answer printed, the exit status telling done, refused, misused
// and no machine apart.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/machine_process.h"
#include "machine/spawn.h"

namespace {

using machine::testing::MachineProcess;
using machine::testing::spawnProgram;

// A status of -1 means that the tool did not exit by itself, or that no pipe could be made and it
// was not started.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Reads until EOF or an error, then closes fd, so the caller gives the descriptor up. EOF comes
// once no process holds the write end.
std::string drain(int fd)
{
    std::string text;
    char b[512];
    for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;)
        text.append(b, size_t(n));
    close(fd);
    return text;
}

// Runs ostrel-control with these arguments; machineVariable, when given, is
// the OSTREL_MACHINE the program sees.
ToolRun control(std::vector<std::string> args, const char* machineVariable = nullptr)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    // The path goes first because spawnProgram executes the first element and passes the whole
    // list as argv.
    args.insert(args.begin(), OSTREL_CONTROL_BINARY);
    // The function runs in the child between fork and exec, so the test's own environment stays
    // unchanged. Without the unsetenv, a variable set for the test run would reach the tool.
    pid_t pid = spawnProgram(args, out[1], err[1], {out[0], out[1], err[0], err[1]}, [machineVariable] {
        if (machineVariable)
            setenv("OSTREL_MACHINE", machineVariable, 1);
        else
            unsetenv("OSTREL_MACHINE");
    });
    // The parent's write ends must be closed before drain(), which would otherwise wait for an EOF
    // that cannot come.
    close(out[1]);
    close(err[1]);
    ToolRun r;
    r.out = drain(out[0]);
    r.err = drain(err[0]);
    int status = 0;
    // The wait follows the reading, since a tool blocked on a full pipe would not exit.
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(ControlTool, SendsOneCommandAndPrintsTheMachinesAnswer)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    std::string expected = m.control("cards");
    // The tool's output ends in a newline even where the machine's answer has none, so the
    // expected text is given one.
    if (expected.empty() || expected.back() != '\n')
        expected += '\n';
    ToolRun cards = control({"--socket", m.socketPath(), "cards"});
    EXPECT_EQ(cards.status, 0) << cards.err;
    EXPECT_EQ(cards.out, expected);
    EXPECT_NE(cards.out.find("started"), std::string::npos) << cards.out;

    // The words after the options are the command line.
    ToolRun gpi = control({"--socket", m.socketPath(), "gpi", "0", "1", "1"});
    EXPECT_EQ(gpi.status, 0) << gpi.err;
    EXPECT_EQ(gpi.out, "ok\n");

    // Without --socket the machine is found by the socket rules.
    ToolRun found = control({"cards"}, m.socketPath().c_str());
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, cards.out);
}

TEST(ControlTool, ExitsNonZeroOnARefusalAndWhenNoMachineRuns)
{
    MachineProcess m({"k1"});
    ASSERT_TRUE(m.ready()) << m.log();
    // The process id keeps the path distinct between test runs at the same time.
    const std::string nowhere = "/tmp/ostrel-no-machine-" + std::to_string(getpid()) + "/machine.sock";
    // The statuses are 1 for a refusal by the machine, 2 for misuse of the tool and 3 for no
    // machine. In each row the message goes to stderr and stdout stays empty.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    } cases[] = {
        {{"--socket", m.socketPath(), "gpi", "3", "1", "1"}, 1, "ostrel-control: refused: "},
        {{"--socket", m.socketPath(), "frobnicate"}, 1, "ostrel-control: refused: "},
        {{"--socket", nowhere, "cards"}, 3, "ostrel-control: no machine at "},
        {{"--socket", m.socketPath()}, 2, "usage: "},
        {{"--sockets", m.socketPath(), "cards"}, 2, "ostrel-control: unknown option"},
    };
    for (const auto& c : cases) {
        ToolRun r = control(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
