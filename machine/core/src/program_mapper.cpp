/*
 * Maps shared buffer pages into a program through the RemoteMemory current on the calling thread,
 * and records each mapping by pid and client address. An unmap first takes its record out, then
 * goes over the current request if that is the same program's, or is queued under the pid for
 * deliverPending. lock_ guards both maps and is released before any exchange with a program, since
 * an exchange waits for its answer.
 */
#include "program_mapper.h"

#include "remote_memory.h"

namespace machine {

namespace {
int pidOf(HANDLE process) { return int(reinterpret_cast<intptr_t>(process)); }
}  // namespace

ProgramMapper& programMapper()
{
    static auto* mapper = new ProgramMapper;
    return *mapper;
}

PVOID ProgramMapper::mapBuffer(const nthost::portcls::SharedPages& pages, ULONG offset, ULONG, HANDLE process)
{
    RemoteMemory* request = RemoteMemory::current();
    if (!request)
        return static_cast<PUCHAR>(pages.systemAddress) + offset;  // the machine's own request
    if (request->pid() != pidOf(process))
        return nullptr;
    uint64_t base = request->map(pages.fd, pages.length);
    if (base == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    // Keyed by the address handed out, but holding the whole mapping: base 0x10000 with offset
    // 0x40 is found under 0x10040 and unmapped from 0x10000.
    live_[{pidOf(process), base + offset}] = {base, pages.length};
    return reinterpret_cast<PVOID>(base + offset);
}

void ProgramMapper::unmapBuffer(PVOID clientAddress, const nthost::portcls::SharedPages&, HANDLE process)
{
    Mapping m;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = live_.find({pidOf(process), uint64_t(reinterpret_cast<uintptr_t>(clientAddress))});
        if (it == live_.end())
            return;  // the machine's own, or a program that has ended
        m = it->second;
        live_.erase(it);
    }
    RemoteMemory* request = RemoteMemory::current();
    if (request && request->pid() == pidOf(process)) {
        request->unmap(m.base, m.length);  // a refusal leaves nothing to do
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    pending_[pidOf(process)].push_back(m);
    // Counts programs, not unmaps: two queued for one pid store 1.
    waiting_.store(pending_.size(), std::memory_order_release);
}

PVOID ProgramMapper::mapRegister(PVOID, ULONG, HANDLE) { return nullptr; }

bool ProgramMapper::deliverPending(RemoteMemory& request)
{
    // An unmap that becomes due while this request starts goes before the
    // program's next one.
    if (waiting_.load(std::memory_order_acquire) == 0)
        return true;
    std::vector<Mapping> due;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = pending_.find(request.pid());
        if (it == pending_.end())
            return true;
        due.swap(it->second);
        pending_.erase(it);
        waiting_.store(pending_.size(), std::memory_order_release);
    }
    for (const Mapping& m : due)
        request.unmap(m.base, m.length);
    // A refused unmap does not stop the request; only a broken connection does.
    return !request.broken();
}

void ProgramMapper::forgetProcess(int pid)
{
    std::lock_guard<std::mutex> guard(lock_);
    pending_.erase(pid);
    waiting_.store(pending_.size(), std::memory_order_release);
    // Keys sort by pid first, so {pid, 0} begins at the program's lowest address and the walk
    // stops at the next pid.
    for (auto it = live_.lower_bound({pid, 0}); it != live_.end() && it->first.first == pid;)
        it = live_.erase(it);
}

size_t ProgramMapper::mappings(int pid)
{
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (auto it = live_.lower_bound({pid, 0}); it != live_.end() && it->first.first == pid; ++it)
        ++n;
    return n;
}

}  // namespace machine
