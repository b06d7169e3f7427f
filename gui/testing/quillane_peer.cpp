// Another program on the same machine, changing a card through Quillane the
// way cardtool would:
//   quillane_peer CARD clip DB | lock HZ | unlock | priorities A B C | gpo INDEX 0|1
// Exit code: the operation's error code, 100 for a bad command line.
#include <cstdlib>
#include <string>

#include "quillane/quillane.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    Ostrel::ISystem& system = Ostrel::apiOpen();
    size_t index = std::strtoul(argv[1], nullptr, 10);
    if (index >= system.getAmount())
        return 100;
    Ostrel::Card& card = system[index];
    std::string op = argv[2];
    Ostrel::Enum::OstrelErrorCode_ rc;
    if (op == "clip" && argc == 4)
        rc = card.setClipThreshold(std::strtof(argv[3], nullptr));
    else if (op == "lock" && argc == 4)
        rc = card.lockSamplingRate(std::strtoul(argv[3], nullptr, 10));
    else if (op == "unlock" && argc == 3)
        rc = card.unlockSamplingRate();
    else if (op == "priorities" && argc == 6)
        rc = card.setClockPriorities({uint8_t(std::atoi(argv[3])), uint8_t(std::atoi(argv[4])), uint8_t(std::atoi(argv[5]))});
    else if (op == "gpo" && argc == 5)
        rc = card.setGpoStatus(std::strtoul(argv[3], nullptr, 10), std::atoi(argv[4]) != 0);
    else
        rc = Ostrel::Enum::OstrelErrorCode_(100);
    Ostrel::apiClose();
    return int(rc);
}
