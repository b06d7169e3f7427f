// Fuzz target: the control commands, against a computer with the driver
// loaded and one started Ostrel-K1 (its flash in a temporary state folder).
// Each input is one or more command lines separated by line ends; every
// line is answered, accepted or refused with a reason. Once the card has
// been removed the computer is shut down and booted again, so later inputs
// meet a started card. Lines naming a file signal are skipped: they would
// make the fuzzer read files of this machine. The sample clock does not run
// in real time here (the computer is never run()), so an input does the same
// every time; `clock CARD run` then only ends a hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "computer.h"
#include "nthost/log.h"

namespace {

struct Machine {
    machine::DeviceDirectory directory;
    std::unique_ptr<machine::Computer> computer;
    std::string state;

    Machine()
    {
        nthost::log::setKept(false);
        nthost::log::setEcho(false);
        char folder[] = "/tmp/ostrel-control-fuzz-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        state = folder;
        boot();
    }
    ~Machine()
    {
        computer.reset();
        std::error_code ec;
        std::filesystem::remove_all(state, ec);
    }

    void boot()
    {
        std::string error;
        machine::ComputerOptions options;
        options.stateDir = state;
        options.cards.push_back(*machine::parseCardDescription("k1", &error));
        computer = std::make_unique<machine::Computer>(options, directory);
        if (!computer->boot(&error))
            std::abort();
    }

    std::string control(const std::string& line)
    {
        std::string reply;
        bool ok = computer->control(line, reply);
        if (!ok && reply.empty())
            std::abort();  // a refusal always says why
        return reply;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Machine m;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.find("file:") == std::string::npos)
            m.control(line);
    }
    if (m.control("cards").find("started") == std::string::npos) {
        m.computer->shutdown();
        m.computer.reset();
        m.boot();
    }
    return 0;
}
