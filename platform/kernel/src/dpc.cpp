// DPCs: one thread per simulated processor runs the DPCs queued to it at
// DISPATCH_LEVEL, in queue order (a high-importance DPC goes to the front).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "internal.h"
#include "nthost/device.h"
#include "nthost/io.h"
#include "nthost/scheduling.h"
#include "work.h"

namespace ntk::work {

// Allocated once and not deleted, so DPC and interrupt threads still running while the process
// exits find it valid.
Counters& counters()
{
    static Counters* c = new Counters;
    return *c;
}

// Changes one counter, chosen by member pointer, and wakes the waiters in KeFlushQueuedDpcs and
// quiesce to test their conditions again. The callers here may already hold a processor's or an
// interrupt's queue lock, so the counters' lock is the innermost one.
void adjust(long Counters::*field, long delta)
{
    Counters& c = counters();
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.*field += delta;
    }
    c.changed.notify_all();
}

}  // namespace ntk::work

namespace {

struct Processor {
    std::mutex lock;
    std::condition_variable wake;
    // Linked through KDPC::DpcListEntry and guarded by lock, as is stop.
    LIST_ENTRY queue;
    bool stop = false;
    std::thread thread;
    Processor() { InitializeListHead(&queue); }
};

struct Dpcs {
    std::mutex lock;  // guards the processor table
    std::vector<std::unique_ptr<Processor>> processors;
    // Read when the threads start; setProcessorCount stops the old threads before changing it.
    unsigned count = 4;
};

Dpcs& dpcs()
{
    static Dpcs* d = new Dpcs;
    return *d;
}

// Stays -1 on threads that are not DPC threads; KeGetCurrentProcessorNumberEx reports those as
// processor 0.
thread_local int currentProcessor = -1;

bool held()
{
    auto& c = ntk::work::counters();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.dpcsHeld;
}

// The body of one processor's thread. It holds the processor's lock except while a routine runs,
// so routines can queue DPCs, to this processor too.
void run(Processor* p, unsigned number)
{
    ntk::setThreadIrql(DISPATCH_LEVEL);
    currentProcessor = int(number);
    auto& counters = ntk::work::counters();
    std::unique_lock<std::mutex> guard(p->lock);
    for (;;) {
        // While DPCs are held the queue stays as it is; stop ends the wait in either case.
        p->wake.wait(guard, [&] { return p->stop || (!IsListEmpty(&p->queue) && !held()); });
        if (p->stop)
            return;
        PKDPC dpc = CONTAINING_RECORD(RemoveHeadList(&p->queue), KDPC, DpcListEntry);
        // Copied while the lock is held: once Queued is clear and the lock is released, a new
        // KeInsertQueueDpc may overwrite both arguments.
        PVOID a1 = dpc->SystemArgument1;
        PVOID a2 = dpc->SystemArgument2;
        {
            // Both counters move under one lock, so a flush cannot see zero queued and zero
            // running between the dequeue and the call.
            std::lock_guard<std::mutex> c(counters.lock);
            --counters.dpcsQueued;
            ++counters.dpcsRunning;
        }
        // Dequeued before it runs: the routine may queue itself again.
        __atomic_store_n(&dpc->Queued, 0, __ATOMIC_SEQ_CST);
        guard.unlock();
        dpc->DeferredRoutine(dpc, dpc->DeferredContext, a1, a2);
        NT_ASSERT(KeGetCurrentIrql() == DISPATCH_LEVEL);  // the routine restored its IRQL
        // The KDPC is not touched after its routine returns, so the routine may reuse or free it.
        ntk::work::adjust(&ntk::work::Counters::dpcsRunning, -1);
        guard.lock();
    }
}

// Starts the processors' threads on first use.
Processor* processor(unsigned number)
{
    Dpcs& d = dpcs();
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.processors.empty()) {
        for (unsigned i = 0; i < d.count; ++i) {
            auto p = std::make_unique<Processor>();
            // The thread gets the raw pointer, which stays valid when the unique_ptr moves into
            // the table.
            p->thread = nthost::scheduling::startThread(nthost::scheduling::Role::Dpc, nullptr,
                                                         [p = p.get(), i] { run(p, i); });
            d.processors.push_back(std::move(p));
        }
    }
    // A target beyond the current count falls back to processor 0: with 4 processors, number 5
    // runs on 0.
    return d.processors[number < d.count ? number : 0].get();
}

// Needs empty queues. Clearing the table makes the next call of processor() start new threads with
// the count then in force.
void stopAll()
{
    Dpcs& d = dpcs();
    std::lock_guard<std::mutex> guard(d.lock);
    for (auto& p : d.processors) {
        NT_ASSERT(IsListEmpty(&p->queue));
        {
            std::lock_guard<std::mutex> g(p->lock);
            p->stop = true;
        }
        p->wake.notify_all();
        p->thread.join();
    }
    d.processors.clear();
}

// Taking and dropping each processor's lock waits out a thread that has just seen the old hold
// flag but is not asleep yet; without that the notification could be missed.
void wakeAll()
{
    Dpcs& d = dpcs();
    std::lock_guard<std::mutex> guard(d.lock);
    for (auto& p : d.processors) {
        { std::lock_guard<std::mutex> g(p->lock); }
        p->wake.notify_all();
    }
}

}  // namespace

// Clears Queued and the target too, so the DPC goes to processor 0 by default. It must not be
// called on a queued DPC, whose list links it would overwrite.
VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext)
{
    std::memset(Dpc, 0, sizeof *Dpc);
    Dpc->Type = 0x13;
    Dpc->Importance = MediumImportance;
    Dpc->DeferredRoutine = DeferredRoutine;
    Dpc->DeferredContext = DeferredContext;
    InitializeListHead(&Dpc->DpcListEntry);
}

VOID KeSetImportanceDpc(PRKDPC Dpc, KDPC_IMPORTANCE Importance) { Dpc->Importance = UCHAR(Importance); }

VOID KeSetTargetProcessorDpc(PRKDPC Dpc, CHAR Number)
{
    // Going through UCHAR turns a negative CHAR into a large number, -1 into 255, which fails the
    // check.
    NT_ASSERT(ULONG(UCHAR(Number)) < KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS));
    Dpc->Number = USHORT(UCHAR(Number));
}

// Returns FALSE for a DPC that is already queued, which keeps the arguments of the first call.
BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2)
{
    NT_ASSERT(Dpc->DeferredRoutine != nullptr);
    Processor* p = processor(Dpc->Number);
    {
        std::lock_guard<std::mutex> guard(p->lock);
        if (Dpc->Queued)
            return FALSE;
        Dpc->Queued = 1;
        Dpc->SystemArgument1 = SystemArgument1;
        Dpc->SystemArgument2 = SystemArgument2;
        if (Dpc->Importance == HighImportance)
            InsertHeadList(&p->queue, &Dpc->DpcListEntry);
        else
            InsertTailList(&p->queue, &Dpc->DpcListEntry);
        // Counted before the lock is released, so the processor cannot take the DPC and lower the
        // counter first.
        ntk::work::adjust(&ntk::work::Counters::dpcsQueued, 1);
    }
    p->wake.notify_one();
    return TRUE;
}

// Returns FALSE if the DPC is not queued, including when its routine has already been started; it
// does not wait for that routine.
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc)
{
    Processor* p = processor(Dpc->Number);
    std::lock_guard<std::mutex> guard(p->lock);
    if (!Dpc->Queued)
        return FALSE;
    RemoveEntryList(&Dpc->DpcListEntry);
    Dpc->Queued = 0;
    ntk::work::adjust(&ntk::work::Counters::dpcsQueued, -1);
    return TRUE;
}

// Waits for all processors, including DPCs queued during the wait. Called from a DPC routine it
// would wait for itself, hence the IRQL check.
VOID KeFlushQueuedDpcs(VOID)
{
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    auto& c = ntk::work::counters();
    std::unique_lock<std::mutex> guard(c.lock);
    NT_ASSERT(!c.dpcsHeld || c.dpcsQueued == 0);  // would never return
    c.changed.wait(guard, [&] { return c.dpcsQueued == 0 && c.dpcsRunning == 0; });
}

ULONG KeQueryActiveProcessorCountEx(USHORT) { return dpcs().count; }

ULONG KeQueryActiveProcessorCount(PKAFFINITY ActiveProcessors)
{
    ULONG n = dpcs().count;
    // A shift by the full 64 bits is undefined, so 64 processors are handled apart; 4 processors
    // give 0xF.
    if (ActiveProcessors)
        *ActiveProcessors = n >= 64 ? ~KAFFINITY(0) : (KAFFINITY(1) << n) - 1;
    return n;
}

ULONG KeGetCurrentProcessorNumberEx(PPROCESSOR_NUMBER ProcNumber)
{
    ULONG n = currentProcessor < 0 ? 0 : ULONG(currentProcessor);
    if (ProcNumber) {
        ProcNumber->Group = 0;
        ProcNumber->Number = UCHAR(n);
        ProcNumber->Reserved = 0;
    }
    return n;
}

namespace nthost::io {

void setProcessorCount(unsigned count)
{
    NT_ASSERT(count >= 1 && count <= 64);
    stopAll();
    dpcs().count = count;
}

unsigned processorCount() { return dpcs().count; }

void holdDpcs(bool hold)
{
    {
        auto& c = ntk::work::counters();
        std::lock_guard<std::mutex> guard(c.lock);
        c.dpcsHeld = hold;
    }
    // quiesce accepts queued DPCs while they are held, so setting the flag can end its wait.
    ntk::work::counters().changed.notify_all();
    // Called with the counters' lock released: a processor thread takes its own lock first and
    // then the counters', and the reverse order here could deadlock.
    wakeAll();
}

}  // namespace nthost::io

namespace nthost {

void quiesce()
{
    auto& c = ntk::work::counters();
    std::unique_lock<std::mutex> guard(c.lock);
    // An interrupt is counted until its routine has returned, and a DPC it queues is counted at
    // once, so no gap between the two looks idle.
    c.changed.wait(guard, [&] {
        return c.interrupts == 0 && c.dpcsRunning == 0 && (c.dpcsHeld || c.dpcsQueued == 0);
    });
}

}  // namespace nthost
