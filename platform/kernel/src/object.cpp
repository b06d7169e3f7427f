// Handles of requesting programs and the objects behind them.
#include <atomic>
#include <map>
#include <mutex>

#include "nt/user.h"
#include "nthost/object.h"
#include "object_internal.h"

// Keeps one locked table that maps a (process, handle) pair to an object and counts the references
// on each object. Inserting a handle and a successful ObReferenceObjectByHandle each add a
// reference; closeHandle and dereferenceTableObject each drop one, and the drop that reaches zero
// removes the entry and runs its release routine. eventSet looks an event up in the same table to
// pass the set on to its signal routine. Release and signal routines run after the lock is let go,
// so they may call back into the table.
struct _OBJECT_TYPE {
    const char* name;
};

namespace {

_OBJECT_TYPE eventType{"Event"};
_OBJECT_TYPE otherType{"Other"};
POBJECT_TYPE eventTypePointer = &eventType;

struct Entry {
    POBJECT_TYPE type;
    size_t references;  // the handles' and the callers'
    nthost::ob::ReleaseRoutine release;
    PVOID context;
    nthost::ob::SignalRoutine signal;
};

// Entered objects with a signal routine: KeSetEvent looks only when some exist.
std::atomic<int> signalled{0};

struct Handle {
    PVOID object;
    ACCESS_MASK granted;
};

struct Table {
    std::mutex lock;
    std::map<PVOID, Entry> objects;
    std::map<std::pair<HANDLE, HANDLE>, Handle> handles;  // (process, handle)
    // Handles grow in steps of four (0x104, 0x108, ...) from one counter for all processes, so a
    // value is not handed out twice and its two low bits stay clear.
    uintptr_t next = 0x104;
};

Table& table()
{
    // Allocated once and never deleted, so the table outlives the destructors of static objects at
    // exit.
    static auto* t = new Table;
    return *t;
}

HANDLE processOr(HANDLE process) { return process ? process : PsGetCurrentProcessId(); }

HANDLE insert(PVOID object, POBJECT_TYPE type, ACCESS_MASK granted, HANDLE process, nthost::ob::ReleaseRoutine release,
              PVOID context, nthost::ob::SignalRoutine signal)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // An object already in the table keeps the type, release, context and signal of its first
    // insertion; later arguments are dropped and just the count and a new handle are added. Two
    // insertions leave two references, so both handles must be closed before the release runs.
    auto [it, fresh] = t.objects.try_emplace(object, Entry{type, 0, release, context, signal});
    if (fresh && signal)
        ++signalled;
    ++it->second.references;
    HANDLE h = reinterpret_cast<HANDLE>(t.next);
    t.next += 4;
    t.handles[{processOr(process), h}] = {object, granted};
    return h;
}

// Drops one reference; the caller runs the release outside the lock.
bool dropLocked(Table& t, PVOID object, Entry* released)
{
    // Leaves *released untouched unless this was the last reference, so callers pass a zeroed
    // Entry and test its release routine afterwards.
    auto it = t.objects.find(object);
    if (it == t.objects.end())
        return false;
    NT_ASSERT(it->second.references > 0);
    if (--it->second.references == 0) {
        *released = it->second;
        if (it->second.signal)
            --signalled;
        t.objects.erase(it);
    }
    return true;
}

}  // namespace

// Drivers pass *ExEventObjectType, which is &eventType, the same pointer insertEvent stores; the
// type check compares these addresses.
POBJECT_TYPE* ExEventObjectType = &eventTypePointer;

NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object, PVOID)
{
    if (!Object)
        return STATUS_INVALID_PARAMETER;
    *Object = nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // The handle is looked up under the current process, so a handle inserted for another process
    // is not found here.
    auto h = t.handles.find({PsGetCurrentProcessId(), Handle});
    if (h == t.handles.end())
        return STATUS_INVALID_HANDLE;
    Entry& e = t.objects.at(h->second.object);
    if (ObjectType && e.type != ObjectType)
        return STATUS_OBJECT_TYPE_MISMATCH;
    // Every requested bit must have been granted: granted 0x1 with 0x3 desired leaves 0x1 and is
    // denied. Kernel-mode callers skip this check.
    if (AccessMode == UserMode && (h->second.granted & DesiredAccess) != DesiredAccess)
        return STATUS_ACCESS_DENIED;
    ++e.references;
    *Object = h->second.object;
    return STATUS_SUCCESS;
}

namespace ntk {

void eventSet(PKEVENT event)
{
    // Lets a KeSetEvent return without taking the lock when no entry has a signal routine.
    if (signalled.load(std::memory_order_acquire) == 0)
        return;
    nthost::ob::SignalRoutine signal = nullptr;
    PVOID context = nullptr;
    {
        Table& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(event);
        if (it != t.objects.end()) {
            signal = it->second.signal;
            context = it->second.context;
        }
    }
    if (signal)
        signal(event, context);
}

bool dereferenceTableObject(PVOID object)
{
    Table& t = table();
    // Zeroed, so release stays null when references remain after the drop.
    Entry released{};
    {
        std::lock_guard<std::mutex> guard(t.lock);
        if (!dropLocked(t, object, &released))
            return false;
    }
    if (released.release)
        released.release(object, released.context);
    return true;
}

}  // namespace ntk

namespace nthost::ob {

HANDLE insertEvent(PKEVENT event, ACCESS_MASK granted, HANDLE process, ReleaseRoutine release, PVOID context,
                   SignalRoutine signal)
{
    return insert(event, &eventType, granted, process, release, context, signal);
}

HANDLE insertOther(PVOID object, HANDLE process)
{
    // With no release or signal routine, the entry vanishes silently at its last reference.
    return insert(object, &otherType, 0x001F0FFF, process, nullptr, nullptr, nullptr);
}

void closeHandle(HANDLE handle, HANDLE process)
{
    Table& t = table();
    Entry released{};
    PVOID object = nullptr;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto h = t.handles.find({processOr(process), handle});
        if (h == t.handles.end())
            return;
        // Taken before the erase, which invalidates h. An unknown or already closed handle returns
        // above without dropping a reference.
        object = h->second.object;
        t.handles.erase(h);
        dropLocked(t, object, &released);
    }
    if (released.release)
        released.release(object, released.context);
}

size_t references(PVOID object)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(object);
    return it == t.objects.end() ? 0 : it->second.references;
}

}  // namespace nthost::ob
