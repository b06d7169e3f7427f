// The --state folder: the cards' flash files. It follows the socket folder's
// rules (created 0700 when missing; refused when it belongs to another user
// or others can write it), and one machine at a time has it: an exclusive
// lock on its lock file is taken before any flash file is touched and held
// until the process ends.
#pragma once

#include <string>

namespace machine {

class StateFolder {
public:
    StateFolder() = default;
    ~StateFolder();
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    // Prepares and locks the folder; false with the reason otherwise (another
    // machine holding it included).
    bool take(const std::string& path, std::string* error);

    static constexpr const char* kLockFile = "machine.lock";

private:
    int lockFd_ = -1;
};

}  // namespace machine
