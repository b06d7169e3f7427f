#include "handle_table.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

#include "link.h"

namespace win32 {

namespace {

using machinelink::Type;

void release(DeviceHandle* d)
{
    if (d->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The machine closes the handle also when it finds the process gone;
    // a machine that is already gone has nothing left to close.
    call(Type::CloseRequest, machinelink::Writer().u64(d->remote).data());
    delete d;
}

// The live records. Taken only by an open, a close, and a thread's first
// call on a handle since the last close.
std::shared_mutex tableLock;
std::set<DeviceHandle*>& table()
{
    static auto* s = new std::set<DeviceHandle*>;
    return *s;
}

// Closes so far: moved by every close before it returns, read by every call.
// On a line of its own, which calls only read.
struct alignas(64) CloseCount {
    std::atomic<uint64_t> value{0};
};
CloseCount closes;

// The record a thread's call uses (null between calls), on a line only that
// thread writes.
struct alignas(64) Slot {
    std::atomic<DeviceHandle*> inUse{nullptr};
};

// Every thread's slot, and the closed records a call still used when their
// close looked: the call that ends last lets them go.
std::mutex slotsLock;
std::vector<Slot*>& slots()
{
    static auto* s = new std::vector<Slot*>;
    return *s;
}
std::vector<DeviceHandle*>& retired()
{
    static auto* r = new std::vector<DeviceHandle*>;
    return *r;
}

bool inSomeSlot(DeviceHandle* d)
{
    return std::any_of(slots().begin(), slots().end(), [d](Slot* s) { return s->inUse.load() == d; });
}

// The handles this thread found in the table while the close count was
// `closesSeen`; good as long as it stays there.
struct ThreadHandles {
    Slot* slot = nullptr;
    uint64_t closesSeen = ~uint64_t(0);
    std::vector<DeviceHandle*> known;

    Slot& ownSlot()
    {
        if (!slot) {
            slot = new Slot;
            std::lock_guard<std::mutex> guard(slotsLock);
            slots().push_back(slot);
        }
        return *slot;
    }
    bool knows(DeviceHandle* d, uint64_t count) const
    {
        return count == closesSeen && std::find(known.begin(), known.end(), d) != known.end();
    }
    void remember(DeviceHandle* d, uint64_t count)
    {
        if (count != closesSeen) {
            known.clear();
            closesSeen = count;
        }
        known.push_back(d);
    }
    ~ThreadHandles()
    {
        if (!slot)
            return;
        std::lock_guard<std::mutex> guard(slotsLock);
        std::erase(slots(), slot);
        delete slot;
    }
};

thread_local ThreadHandles threadHandles;

// Lets go of the retired records that no call uses any more.
void sweepRetired()
{
    std::vector<DeviceHandle*> free;
    {
        std::lock_guard<std::mutex> guard(slotsLock);
        auto& r = retired();
        auto unused = std::stable_partition(r.begin(), r.end(), inSomeSlot);
        free.assign(unused, r.end());
        r.erase(unused, r.end());
    }
    for (DeviceHandle* d : free)
        release(d);  // the table's reference
}

}  // namespace

HANDLE addDeviceHandle(uint64_t remote)
{
    auto* d = new DeviceHandle{remote};
    std::lock_guard<std::shared_mutex> guard(tableLock);
    table().insert(d);
    return d;
}

bool closeDeviceHandle(HANDLE h)
{
    auto* d = static_cast<DeviceHandle*>(h);
    {
        std::lock_guard<std::shared_mutex> guard(tableLock);
        if (!table().erase(d))
            return false;
    }
    // Moved before the slots are looked at: a call that marked its slot
    // after this look reads the new count and goes to the table, where the
    // handle is gone; one that marked it before is seen here.
    closes.value.fetch_add(1);
    bool used;
    {
        std::lock_guard<std::mutex> guard(slotsLock);
        used = inSomeSlot(d);
        if (used)
            retired().push_back(d);
    }
    if (!used)
        release(d);  // the table's reference
    return true;
}

HandleUse::HandleUse(HANDLE h)
{
    auto* d = static_cast<DeviceHandle*>(h);
    ThreadHandles& t = threadHandles;
    Slot& slot = t.ownSlot();
    if (slot.inUse.load(std::memory_order_relaxed)) {
        // A use inside another use on this thread: a reference instead.
        std::shared_lock<std::shared_mutex> guard(tableLock);
        if (table().count(d)) {
            d->references.fetch_add(1, std::memory_order_relaxed);
            d_ = d;
            counted_ = true;
        }
        return;
    }
    // Marked before the count is read (both sequentially consistent): a
    // close either moved the count already, and the table decides, or
    // looks at the slot after this and keeps the record for the call.
    slot.inUse.store(d);
    uint64_t count = closes.value.load();
    closesAtUse_ = count;
    if (t.knows(d, count)) {
        d_ = d;
        return;
    }
    {
        std::shared_lock<std::shared_mutex> guard(tableLock);
        if (table().count(d)) {
            t.remember(d, count);
            d_ = d;
            return;
        }
    }
    // A close that looked at the slots while this failed lookup had marked
    // the record kept it for this call: let it go now, or nothing would
    // once no other call ends after a close.
    slot.inUse.store(nullptr);
    sweepRetired();
}

HandleUse::~HandleUse()
{
    if (!d_)
        return;
    DWORD error = GetLastError();
    if (counted_) {
        release(d_);
    } else {
        // Unmarked before the count is read: a close that saw the mark
        // moved the count first, so this call finds it moved and lets go
        // of the record if it was the last to use it.
        threadHandles.slot->inUse.store(nullptr);
        if (closes.value.load() != closesAtUse_)
            sweepRetired();
    }
    SetLastError(error);
}

}  // namespace win32
