// The multimedia class scheduler: a registered thread of an audio task runs
// under the system's real-time policy, below the machine's interrupt and
// DPC threads and above every ordinary thread, as the platform's scheduler
// raises such threads into its real-time range. Where the process has no
// right to that policy the registration still succeeds and the thread keeps
// its ordinary scheduling (the platform's scheduler, too, decides alone how
// far it raises a thread). Other tasks are registered without a change.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <string>

#include "avrt.h"
#include "link.h"
#include "win32/utf.h"

namespace {

struct Task {
    const char* name;
    int priority;  // real-time priority; 0: the ordinary policy
};

// The platform's default tasks.
constexpr Task kTasks[] = {
    {"Pro Audio", 20}, {"Audio", 15}, {"Capture", 15}, {"Playback", 15}, {"Games", 0},
    {"Distribution", 0}, {"DisplayPostProcessing", 0}, {"Window Manager", 0},
};

struct Registration {
    pid_t thread;
    int base;  // the task's priority
    int oldPolicy;
    sched_param oldParam;
};

struct Registry {
    std::mutex lock;
    std::set<Registration*> live;
    std::set<DWORD> indexes;
    DWORD nextIndex = 1;
};

Registry& registry()
{
    static auto* r = new Registry;
    return *r;
}

const Task* findTask(std::string name)
{
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    name = lower(name);
    for (const Task& t : kTasks)
        if (lower(t.name) == name)
            return &t;
    return nullptr;
}

void applyPriority(const Registration& r, int priority)
{
    if (r.base == 0)
        return;
    sched_param p{};
    p.sched_priority = std::clamp(priority, 1, 49);
    if (sched_setscheduler(r.thread, SCHED_FIFO, &p) == 0 && r.thread == pid_t(syscall(SYS_gettid)))
        win32::setThreadPriority(p.sched_priority);  // the machine serves its requests at it too
}

HANDLE setCharacteristics(const std::string& name, LPDWORD taskIndex)
{
    if (!taskIndex) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const Task* task = findTask(name);
    if (!task) {
        SetLastError(ERROR_INVALID_TASK_NAME);
        return nullptr;
    }
    Registry& reg = registry();
    std::lock_guard<std::mutex> g(reg.lock);
    if (*taskIndex != 0 && !reg.indexes.count(*taskIndex)) {
        SetLastError(ERROR_INVALID_TASK_INDEX);
        return nullptr;
    }
    auto* r = new Registration{pid_t(syscall(SYS_gettid)), task->priority, sched_getscheduler(0), {}};
    sched_getparam(0, &r->oldParam);
    applyPriority(*r, r->base);
    if (*taskIndex == 0) {
        *taskIndex = reg.nextIndex++;
        reg.indexes.insert(*taskIndex);
    }
    reg.live.insert(r);
    SetLastError(ERROR_SUCCESS);
    return r;
}

}  // namespace

HANDLE AvSetMmThreadCharacteristicsA(LPCSTR TaskName, LPDWORD TaskIndex)
{
    if (!TaskName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return setCharacteristics(TaskName, TaskIndex);
}

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR TaskName, LPDWORD TaskIndex)
{
    if (!TaskName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return setCharacteristics(win32::toUtf8(TaskName), TaskIndex);
}

BOOL AvSetMmThreadPriority(HANDLE AvrtHandle, AVRT_PRIORITY Priority)
{
    if (Priority < AVRT_PRIORITY_VERYLOW || Priority > AVRT_PRIORITY_CRITICAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Registry& reg = registry();
    std::lock_guard<std::mutex> g(reg.lock);
    auto* r = static_cast<Registration*>(AvrtHandle);
    if (!reg.live.count(r)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    applyPriority(*r, r->base + 2 * int(Priority));
    return TRUE;
}

BOOL AvRevertMmThreadCharacteristics(HANDLE AvrtHandle)
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> g(reg.lock);
    auto* r = static_cast<Registration*>(AvrtHandle);
    if (!reg.live.erase(r)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (r->base != 0 && sched_setscheduler(r->thread, r->oldPolicy, &r->oldParam) == 0 &&
        r->thread == pid_t(syscall(SYS_gettid)))
        win32::setThreadPriority(r->oldPolicy == SCHED_FIFO || r->oldPolicy == SCHED_RR ? r->oldParam.sched_priority : 0);
    delete r;
    return TRUE;
}
