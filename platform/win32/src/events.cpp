// CreateEvent, SetEvent, ResetEvent and the waits, on eventfds (events.h).
#include "events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "event_sharing.h"

namespace win32 {

namespace {

std::mutex tableLock;
std::map<HANDLE, std::shared_ptr<Event>>& table()
{
    static auto* t = new std::map<HANDLE, std::shared_ptr<Event>>;
    return *t;
}

HANDLE createEvent(BOOL manualReset, BOOL initialState, bool named)
{
    if (named) {
        // Events here belong to one process; nothing would find them by name.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    int fd = eventfd(initialState ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    auto event = std::make_shared<Event>();
    event->fd = fd;
    event->manualReset = manualReset != FALSE;
    HANDLE h = event.get();
    std::lock_guard<std::mutex> guard(tableLock);
    table()[h] = std::move(event);
    SetLastError(ERROR_SUCCESS);
    return h;
}

bool signalled(const Event& e)
{
    pollfd p{e.fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Takes the signal of an auto-reset event; a manual-reset one keeps it.
bool consume(const Event& e)
{
    if (e.manualReset)
        return signalled(e);
    uint64_t n;
    return ::read(e.fd, &n, sizeof n) == ssize_t(sizeof n);
}

void give(const Event& e)
{
    uint64_t one = 1;
    ssize_t r = ::write(e.fd, &one, sizeof one);
    (void)r;  // only a counter at its maximum refuses, and that is signalled
}

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll(): -1 without bound.
int leftMs(DWORD timeout, Clock::time_point start)
{
    if (timeout == INFINITE)
        return -1;
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return int(std::max<long long>(0, (long long)timeout - spent));
}

// Waits until one of the fds is readable or the time is up; false on timeout.
bool pollAny(const std::vector<pollfd>& set, DWORD timeout, Clock::time_point start)
{
    std::vector<pollfd> p = set;
    for (;;) {
        int left = leftMs(timeout, start);
        int r = ::poll(p.data(), p.size(), left);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

DWORD waitAny(const std::vector<std::shared_ptr<Event>>& events, DWORD timeout)
{
    auto start = Clock::now();
    std::vector<pollfd> set;
    for (const auto& e : events)
        set.push_back({e->fd, POLLIN, 0});
    for (;;) {
        for (size_t i = 0; i < events.size(); ++i)
            if (consume(*events[i]))
                return WAIT_OBJECT_0 + DWORD(i);
        // Another waiter may take a signal between the poll and the read:
        // then this one looks again.
        if (!pollAny(set, timeout, start))
            return WAIT_TIMEOUT;
    }
}

DWORD waitAll(const std::vector<std::shared_ptr<Event>>& events, DWORD timeout)
{
    auto start = Clock::now();
    for (;;) {
        // Each one signalled in turn (a signalled one would end every poll at once)...
        bool all = true;
        for (const auto& e : events) {
            if (signalled(*e))
                continue;
            all = false;
            if (!pollAny({{e->fd, POLLIN, 0}}, timeout, start))
                return WAIT_TIMEOUT;
        }
        if (!all)
            continue;
        // ...then every auto-reset signal taken together, or given back when
        // another waiter took one meanwhile.
        std::vector<const Event*> taken;
        bool complete = true;
        for (const auto& e : events) {
            if (!consume(*e)) {
                complete = false;
                break;
            }
            if (!e->manualReset)
                taken.push_back(e.get());
        }
        if (complete)
            return WAIT_OBJECT_0;
        for (const Event* e : taken)
            give(*e);
    }
}

}  // namespace

Event::~Event() { ::close(fd); }

std::shared_ptr<Event> findEvent(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = table().find(handle);
    return it == table().end() ? nullptr : it->second;
}

bool closeEvent(HANDLE handle)
{
    std::shared_ptr<Event> event;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        auto it = table().find(handle);
        if (it == table().end())
            return false;
        event = std::move(it->second);
        table().erase(it);
    }
    forgetSharedEvent(handle);
    return true;  // the fd goes with the last wait that still holds it
}

}  // namespace win32

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
{
    return win32::createEvent(bManualReset, bInitialState, lpName != nullptr);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    return win32::createEvent(bManualReset, bInitialState, lpName != nullptr);
}

BOOL SetEvent(HANDLE hEvent)
{
    auto e = win32::findEvent(hEvent);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    win32::give(*e);
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent)
{
    auto e = win32::findEvent(hEvent);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    uint64_t n;
    ssize_t r = ::read(e->fd, &n, sizeof n);  // EAGAIN: it was not signalled
    (void)r;
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<win32::Event>> events;
    for (DWORD i = 0; i < nCount; ++i) {
        auto e = win32::findEvent(lpHandles[i]);
        if (!e) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (std::find(events.begin(), events.end(), e) != events.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);  // the same object twice
            return WAIT_FAILED;
        }
        events.push_back(std::move(e));
    }
    return bWaitAll ? win32::waitAll(events, dwMilliseconds) : win32::waitAny(events, dwMilliseconds);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}
