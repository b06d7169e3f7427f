// ostrel-control: sends one control command to the running ostrel-machine
// and prints its answer. The words after the options are the command line
// ("ostrel-control gpi 0 1 1"); the machine is found by the socket rules
// unless --socket names it.
//
// Exit status: 0 done (the answer on standard output), 1 refused by the
// machine (its reason on standard error), 2 bad usage, 3 no machine answered.
#include <cstdio>
#include <string>

#include "machine/control_client.h"

namespace {

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: ostrel-control [--socket PATH] COMMAND [ARGUMENT ...]\n"
                 "  --socket PATH  the machine's socket (default: $OSTREL_MACHINE, else\n"
                 "                 $XDG_RUNTIME_DIR/ostrel/machine.sock, else /tmp/ostrel-<uid>/machine.sock)\n"
                 "Sends one control command (for example: cards, gpi 0 1 1, remove 0) and prints\n"
                 "the machine's answer. Exit status: 0 done, 1 refused, 2 bad usage, 3 no machine.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::string socket, command;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--socket") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ostrel-control: --socket needs a value\n");
                return 2;
            }
            socket = argv[++i];
            continue;
        }
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "ostrel-control: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
        break;
    }
    for (; i < argc; ++i)
        command += (command.empty() ? "" : " ") + std::string(argv[i]);
    if (command.empty()) {
        usage(stderr);
        return 2;
    }
    std::string reply;
    switch (machine::testing::sendControl(command, reply, socket)) {
    case machine::testing::ControlResult::Done:
        std::fputs(reply.c_str(), stdout);
        if (!reply.empty() && reply.back() != '\n')
            std::fputc('\n', stdout);
        return 0;
    case machine::testing::ControlResult::Refused:
        std::fprintf(stderr, "ostrel-control: refused: %s\n", reply.c_str());
        return 1;
    case machine::testing::ControlResult::Unreachable:
        break;
    }
    std::fprintf(stderr, "ostrel-control: %s\n", reply.c_str());
    return 3;
}
