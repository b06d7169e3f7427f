// ostrel-machine: the simulated computer with its Ostrel cards.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "computer.h"
#include "numbers.h"
#include "state_folder.h"
#include "machine/socket_server.h"
#include "machinelink/link.h"
#include "nthost/log.h"
#include "nthost/scheduling.h"

namespace {

// Goes to stdout for --help and to stderr after an unknown argument, so the text stays out of a
// pipe that expects "ready". The single %s near the end takes the card description help, and a
// literal percent sign added to this text must be doubled.
void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: ostrel-machine [--socket PATH] --state DIR [--card DESCRIPTION ...]\n"
                 "                      [--log FILE] [--flash-guard VALUE] [--inf FILE] [--realtime | --no-realtime]\n"
                 "  --socket PATH        the programs' socket (default: $OSTREL_MACHINE, else\n"
                 "                       $XDG_RUNTIME_DIR/ostrel/machine.sock, else /tmp/ostrel-<uid>/machine.sock)\n"
                 "  --state DIR          one flash file per card slot, kept across runs; created 0700 when\n"
                 "                       missing, refused when another user owns it or others can write it,\n"
                 "                       and used by one machine at a time\n"
                 "  --card DESCRIPTION   a card to plug in, in slot order (none: a computer without Ostrel cards)\n"
                 "  --log FILE           the driver's and the machine's log (default: standard error)\n"
                 "  --flash-guard VALUE  the driver's flash guard setting, the key a program must give before\n"
                 "                       it writes a protected flash area (0 to 0xFFFFFFFF; default: the\n"
                 "                       setting of the installation file)\n"
                 "  --inf FILE           the driver's installation file, applied to the registry before the\n"
                 "                       driver loads (default: ostrel.inf beside this program)\n"
                 "  --realtime           the cards' clocks, interrupt routines and DPCs run under the system's\n"
                 "                       real-time policy where this user may, so that they preempt the\n"
                 "                       programs as on the platform (the default)\n"
                 "  --no-realtime        they run as ordinary threads\n"
                 "%s"
                 "Prints \"ready\" once every card has been started; runs until SIGTERM or SIGINT.\n",
                 machine::kCardDescriptionHelp);
}

}  // namespace

// The exit status tells the caller how far the start got: 2 for a bad command line or a state
// folder that cannot be taken, 1 when the boot or the socket fails, 0 after --help or a shutdown
// by signal.
int main(int argc, char** argv)
{
    machine::ComputerOptions options;
    std::string socketPath, logPath;
    bool realTime = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and advances the loop's own i, captured by reference, so the
        // loop does not see that word again. The word is not checked for being an option: "--log
        // --inf" logs to a file named "--inf". A missing value ends the process with status 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ostrel-machine: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--socket") {
            socketPath = value("--socket");
        } else if (a == "--state") {
            options.stateDir = value("--state");
        } else if (a == "--log") {
            logPath = value("--log");
        } else if (a == "--flash-guard") {
            // The word must be a whole number: "0x10" gives 16, "010" gives 10, and "16k" is
            // refused.
            auto guard = machine::parseUnsigned(value("--flash-guard"), 0, 0xFFFFFFFF);
            if (!guard) {
                std::fprintf(stderr, "ostrel-machine: bad --flash-guard value (0 to 0xFFFFFFFF)\n");
                return 2;
            }
            // Zero is a valid guard, so a separate flag records that a value was given; otherwise
            // the installation file's setting applies.
            options.haveFlashGuard = true;
            options.flashGuard = uint32_t(*guard);
        } else if (a == "--no-realtime") {
            // The last of --realtime and --no-realtime wins, which lets a caller append an
            // override to a fixed argument list.
            realTime = false;
        } else if (a == "--realtime") {
            realTime = true;
        } else if (a == "--inf") {
            options.infPath = value("--inf");
        } else if (a == "--card") {
            std::string error;
            auto card = machine::parseCardDescription(value("--card"), &error);
            if (!card) {
                std::fprintf(stderr, "ostrel-machine: --card: %s\n", error.c_str());
                return 2;
            }
            // The order of the --card options decides the slots, and each slot has its own flash
            // file, so reordering them between runs pairs cards with other flash contents.
            options.cards.push_back(*card);
        } else {
            std::fprintf(stderr, "ostrel-machine: unknown argument '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (options.stateDir.empty()) {
        std::fprintf(stderr, "ostrel-machine: --state is required\n");
        return 2;
    }
    if (socketPath.empty())
        socketPath = machinelink::socketPath();
    // First of all: no flash file is touched unless this machine has the folder.
    machine::StateFolder state;
    std::string error;
    // The folder object is declared before the computer, so it is destroyed after it and the lock
    // outlasts the computer's use of the flash files.
    if (!state.take(options.stateDir, &error)) {
        std::fprintf(stderr, "ostrel-machine: %s\n", error.c_str());
        return 2;
    }
    nthost::scheduling::useRealTime(realTime);
    if (logPath.empty())
        nthost::log::setEcho(true);
    else
        nthost::log::setFile(logPath);
    nthost::log::setKept(false);  // the machine runs for days; its log is the file or the terminal

    // SIGTERM and SIGINT are taken by this thread alone (sigwait below), so
    // every thread started from here on has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // New threads inherit this mask, so it has to be set before boot. A signal that arrives during
    // the start stays pending until sigwait, and the machine then still shuts down in order.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a program that has closed its connection then fails with EPIPE instead of ending
    // the machine.
    signal(SIGPIPE, SIG_IGN);

    // The computer keeps a reference to the directory, so the directory must be declared first and
    // destroyed last.
    machine::DeviceDirectory directory;
    machine::Computer computer(options, directory);
    if (!computer.boot(&error)) {
        std::fprintf(stderr, "ostrel-machine: %s\n", error.c_str());
        return 1;
    }
    machine::SocketServer server(directory, socketPath);
    // Set before start, so the first connection already finds the handler.
    server.setControlHandler([&](const std::string& command, std::string& reply) {
        return computer.control(command, reply);
    });
    if (!server.start(&error)) {
        std::fprintf(stderr, "ostrel-machine: %s\n", error.c_str());
        // The cards are already started here, so they go through the same shutdown as at a normal
        // end.
        computer.shutdown();
        return 1;
    }
    computer.run();
    std::printf("ready\n");
    // Stdout to a pipe is fully buffered; without the flush, a parent waiting for "ready" would
    // block while this thread sleeps in sigwait.
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    DbgPrint("machine: %s, shutting down\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    // The reverse of the start order: the socket stops serving programs before the devices behind
    // it are removed.
    server.stop();
    computer.shutdown();
    return 0;
}
