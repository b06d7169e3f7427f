/*
 * Makes a folder usable by one process at a time: it is created if missing, its owner and mode are
 * checked, and a lock file inside is locked with flock. The open descriptor in lockFd_ is the lock
 * itself, so it must stay open as long as the folder is in use.
 */
#include "state_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace machine {

StateFolder::~StateFolder()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool StateFolder::take(const std::string& path, std::string* error)
{
    // Only the last level is created, as for the socket's folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create the state folder " + path + ": " + std::strerror(errno);
        return false;
    }
    // The checks and the openat below go through this descriptor, so they concern the same folder
    // even if the path is renamed meanwhile.
    int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (folder < 0 || ::fstat(folder, &st) != 0) {
        *error = "cannot open the state folder " + path + ": " + std::strerror(errno);
        if (folder >= 0)
            ::close(folder);
        return false;
    }
    // Another user who can write the folder could replace the cards' flash.
    if (st.st_uid != ::getuid() || (st.st_mode & 022) != 0) {
        ::close(folder);
        *error = "the state folder " + path + " must be a folder of this user that others cannot write";
        return false;
    }
    lockFd_ = ::openat(folder, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Saved because the close that follows may change errno.
    int openError = errno;
    ::close(folder);
    if (lockFd_ < 0) {
        *error = "cannot open " + path + "/" + kLockFile + ": " + std::strerror(openError);
        return false;
    }
    // LOCK_NB makes a second machine fail at once rather than wait for the first to end.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        int lockError = errno;
        ::close(lockFd_);
        lockFd_ = -1;
        *error = lockError == EWOULDBLOCK ? "another machine uses the state folder " + path
                                          : "cannot lock " + path + "/" + kLockFile + ": " + std::strerror(lockError);
        return false;
    }
    return true;
}

}  // namespace machine
