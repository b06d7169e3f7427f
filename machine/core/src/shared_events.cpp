#include "shared_events.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "nthost/object.h"

namespace machine {

namespace {

struct SharedEvent {
    KEVENT event;
    int fd;
};

// At the signaller's IRQL (DISPATCH_LEVEL from the driver's DPC): one
// write, which does not wait (the descriptor is non-blocking).
void signal(PKEVENT, PVOID context)
{
    uint64_t one = 1;
    ssize_t r = ::write(static_cast<SharedEvent*>(context)->fd, &one, sizeof one);
    (void)r;  // a counter at its maximum is signalled already
}

void release(PVOID, PVOID context)
{
    auto* e = static_cast<SharedEvent*>(context);
    ::close(e->fd);
    delete e;
}

bool isEventfd(int fd)
{
    char link[64];
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0)
        return false;
    link[n] = '\0';
    return std::strcmp(link, "anon_inode:[eventfd]") == 0;
}

}  // namespace

HANDLE enterSharedEvent(int fd, int pid, NTSTATUS* status)
{
    // A program could pass any descriptor; the driver's DPC writes to it,
    // so only a non-blocking eventfd will do.
    int flags = isEventfd(fd) ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        *status = STATUS_OBJECT_TYPE_MISMATCH;
        return nullptr;
    }
    auto* e = new SharedEvent{};
    e->fd = fd;
    KeInitializeEvent(&e->event, NotificationEvent, FALSE);
    *status = STATUS_SUCCESS;
    return nthost::ob::insertEvent(&e->event, EVENT_ALL_ACCESS, reinterpret_cast<HANDLE>(intptr_t(pid)), release, e,
                                   signal);
}

}  // namespace machine
