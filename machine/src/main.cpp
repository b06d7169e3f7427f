// ostrel-machine: the simulated computer with its Ostrel cards.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "computer.h"
#include "machine/socket_server.h"
#include "machinelink/link.h"
#include "nthost/log.h"

namespace {

void usage(FILE* to)
{
    std::fprintf(to,
                 "usage: ostrel-machine --socket PATH --state DIR --card SPEC [--card SPEC ...] [--log FILE]\n"
                 "                      [--flash-guard VALUE]\n"
                 "  --socket PATH        the programs' socket (default: the OSTREL_MACHINE path rules)\n"
                 "  --state DIR          one flash file per card slot, kept across runs\n"
                 "  --card SPEC          a card to plug in, in slot order\n"
                 "  --log FILE           the driver's and the machine's log (default: standard error)\n"
                 "  --flash-guard VALUE  the driver's flash guard setting (default: the driver's own)\n"
                 "%s"
                 "Prints \"ready\" once every card has been started; runs until SIGTERM or SIGINT.\n",
                 machine::kCardSpecHelp);
}

}  // namespace

int main(int argc, char** argv)
{
    machine::ComputerOptions options;
    std::string socketPath, logPath;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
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
            char* end = nullptr;
            const char* v = value("--flash-guard");
            unsigned long long g = std::strtoull(v, &end, 0);
            if (*end != '\0' || g > 0xFFFFFFFFull) {
                std::fprintf(stderr, "ostrel-machine: bad --flash-guard value\n");
                return 2;
            }
            options.haveFlashGuard = true;
            options.flashGuard = uint32_t(g);
        } else if (a == "--card") {
            std::string error;
            auto spec = machine::parseCardSpec(value("--card"), &error);
            if (!spec) {
                std::fprintf(stderr, "ostrel-machine: %s\n", error.c_str());
                return 2;
            }
            options.cards.push_back(*spec);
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
    ::mkdir(options.stateDir.c_str(), 0700);
    struct stat st;
    if (::stat(options.stateDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "ostrel-machine: cannot use state folder %s\n", options.stateDir.c_str());
        return 2;
    }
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    machine::DeviceDirectory directory;
    machine::Computer computer(options, directory);
    std::string error;
    if (!computer.boot(&error)) {
        std::fprintf(stderr, "ostrel-machine: %s\n", error.c_str());
        return 1;
    }
    machine::SocketServer server(directory, socketPath);
    server.setControlHandler([&](const std::string& command, std::string& reply) {
        return computer.control(command, reply);
    });
    if (!server.start(&error)) {
        std::fprintf(stderr, "ostrel-machine: %s\n", error.c_str());
        computer.shutdown();
        return 1;
    }
    computer.run();
    std::printf("ready\n");
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    DbgPrint("machine: %s, shutting down\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    server.stop();
    computer.shutdown();
    return 0;
}
