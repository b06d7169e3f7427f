// Bus devices and their interrupts. A connected interrupt has a thread of
// its own: each signal from the device runs the service routine there at
// the interrupt's synchronisation IRQL, holding the interrupt spin lock.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "busdevice.h"
#include "internal.h"
#include "nthost/scheduling.h"
#include "work.h"

// One connection between a device and a driver's routine, with the thread that serves it.
// IoConnectInterruptEx creates it and IoDisconnectInterruptEx deletes it.
struct NtInterrupt {
    nthost::BusDevice::Impl* device = nullptr;
    PKMESSAGE_SERVICE_ROUTINE messageRoutine = nullptr;  // set when the messages are connected
    PKSERVICE_ROUTINE lineRoutine = nullptr;             // else the line's routine
    PVOID context = nullptr;
    // Used when the driver supplies no spin lock; lock then points here.
    KSPIN_LOCK ownLock = 0;
    PKSPIN_LOCK lock = nullptr;
    KIRQL irql = 0;
    PIO_INTERRUPT_MESSAGE_INFO messageTable = nullptr;

    std::mutex queueLock;
    std::condition_variable wake;
    // One message number for each signal not yet served, oldest first; repeated messages are not
    // merged. Guarded by queueLock, like stop.
    std::deque<ULONG> pending;
    bool stop = false;
    std::thread thread;
};

namespace {

// Serves signals one at a time in arrival order. The queue lock is released around the routine, so
// the device can go on signalling meanwhile.
void serve(NtInterrupt* in)
{
    ntk::setThreadIrql(PASSIVE_LEVEL);
    std::unique_lock<std::mutex> guard(in->queueLock);
    for (;;) {
        in->wake.wait(guard, [&] { return in->stop || !in->pending.empty(); });
        if (in->pending.empty())
            return;  // stopping, and every signal already served
        ULONG message = in->pending.front();
        in->pending.pop_front();
        guard.unlock();
        KIRQL old = KeAcquireInterruptSpinLock(in);
        if (in->messageRoutine)
            in->messageRoutine(in, in->context, message);
        else
            in->lineRoutine(in, in->context);
        KeReleaseInterruptSpinLock(in, old);
        // Raised before the interrupts counter drops, so a host returning from quiesce sees this
        // delivery counted.
        in->device->delivered.fetch_add(1);
        ntk::work::adjust(&ntk::work::Counters::interrupts, -1);
        guard.lock();
    }
}

// Only builds the record; the caller sets the routine and context before it starts the thread. A
// null lock or zero IRQL selects the record's own lock or the device's configured IRQL.
NtInterrupt* startInterrupt(nthost::BusDevice::Impl* device, PKSPIN_LOCK lock, KIRQL irql)
{
    NtInterrupt* in = new NtInterrupt;
    in->device = device;
    in->lock = lock ? lock : &in->ownLock;
    in->irql = irql ? irql : device->config.interruptIrql;
    return in;
}

}  // namespace

NTSTATUS IoConnectInterruptEx(PIO_CONNECT_INTERRUPT_PARAMETERS Parameters)
{
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    if (!Parameters)
        return STATUS_INVALID_PARAMETER;
    // Version tells which parameter set is valid. Other versions are read as line based here and
    // rejected further down.
    PDEVICE_OBJECT pdo = Parameters->Version == CONNECT_MESSAGE_BASED
                             ? Parameters->MessageBased.PhysicalDeviceObject
                             : Parameters->LineBased.PhysicalDeviceObject;
    if (!pdo || !pdo->Physical)
        return STATUS_INVALID_PARAMETER;
    auto* device = reinterpret_cast<nthost::BusDevice::Impl*>(pdo->Physical);
    // Held until the return, so signalInterrupt sees either no connection or a complete one, and
    // two callers cannot both connect.
    std::lock_guard<std::mutex> guard(device->lock);
    if (device->interrupt)
        return STATUS_INVALID_DEVICE_STATE;

    NtInterrupt* in = nullptr;
    if (Parameters->Version == CONNECT_MESSAGE_BASED) {
        auto& p = Parameters->MessageBased;
        if (!p.MessageServiceRoutine || !p.ConnectionContext.Generic)
            return STATUS_INVALID_PARAMETER;
        in = startInterrupt(device, p.SpinLock, p.SynchronizeIrql);
        in->context = p.ServiceContext;
        if (device->config.messageCount > 0) {
            ULONG n = device->config.messageCount;
            // The structure already contains one entry, so 4 messages need room for 3 more. The
            // check for a count above zero keeps n - 1 from wrapping.
            size_t size = sizeof(IO_INTERRUPT_MESSAGE_INFO) + (n - 1) * sizeof(IO_INTERRUPT_MESSAGE_INFO_ENTRY);
            in->messageTable = static_cast<PIO_INTERRUPT_MESSAGE_INFO>(std::calloc(1, size));
            in->messageTable->UnifiedIrql = in->irql;
            in->messageTable->MessageCount = n;
            for (ULONG i = 0; i < n; ++i) {
                auto& e = in->messageTable->MessageInfo[i];
                // All entries name the same object; IoDisconnectInterruptEx finds it again through
                // entry 0.
                e.InterruptObject = in;
                e.MessageData = i;
                // Vectors are consecutive: 4 messages get 0x60 to 0x63.
                e.Vector = 0x60 + i;
                e.Irql = in->irql;
                e.Mode = Latched;
                e.MessageAddress.QuadPart = 0xFEE00000;
            }
            in->messageRoutine = p.MessageServiceRoutine;
            *p.ConnectionContext.InterruptMessageTable = in->messageTable;
        } else {
            if (!p.FallBackServiceRoutine) {
                // No thread has been started yet, so deleting the record is enough.
                delete in;
                return STATUS_INVALID_PARAMETER;
            }
            in->lineRoutine = p.FallBackServiceRoutine;
            *p.ConnectionContext.InterruptObject = in;
            // Tells the caller that it got the line. It must disconnect with this version, because
            // the context now holds an interrupt object and not a message table.
            Parameters->Version = CONNECT_LINE_BASED;
        }
    } else if (Parameters->Version == CONNECT_LINE_BASED) {
        auto& p = Parameters->LineBased;
        if (!p.ServiceRoutine || !p.InterruptObject)
            return STATUS_INVALID_PARAMETER;
        in = startInterrupt(device, p.SpinLock, p.SynchronizeIrql);
        in->context = p.ServiceContext;
        in->lineRoutine = p.ServiceRoutine;
        *p.InterruptObject = in;
    } else {
        return STATUS_NOT_SUPPORTED;
    }
    // Started last, when the routine and context are set, as the thread reads them without a lock.
    in->thread = nthost::scheduling::startThread(nthost::scheduling::Role::Interrupt, device->pdo, [in] { serve(in); });
    device->interrupt = in;
    return STATUS_SUCCESS;
}

// After it returns the routine is not running and will not run again for this connection. The
// caller must not hold the interrupt's spin lock, since the join waits for a routine in progress.
VOID IoDisconnectInterruptEx(PIO_DISCONNECT_INTERRUPT_PARAMETERS Parameters)
{
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    NtInterrupt* in = nullptr;
    if (Parameters->Version == CONNECT_MESSAGE_BASED)
        in = Parameters->ConnectionContext.InterruptMessageTable->MessageInfo[0].InterruptObject;
    else
        in = Parameters->ConnectionContext.InterruptObject;
    NT_ASSERT(in != nullptr);
    {
        std::lock_guard<std::mutex> guard(in->device->lock);
        NT_ASSERT(in->device->interrupt == in);
        // signalInterrupt holds the device lock throughout, so once this block ends no signalling
        // thread still uses the record.
        in->device->interrupt = nullptr;  // no new signal reaches it
    }
    {
        // Dropped signals leave the counter here, or quiesce would wait for them forever: 3
        // pending lower it by 3. A signal being served has left the queue and is counted down by
        // serve.
        std::lock_guard<std::mutex> guard(in->queueLock);
        in->stop = true;
        // Signals not yet served are dropped with the connection.
        if (!in->pending.empty())
            ntk::work::adjust(&ntk::work::Counters::interrupts, -long(in->pending.size()));
        in->pending.clear();
    }
    in->wake.notify_all();
    in->thread.join();
    // The table handed to the driver ends here. For a line connection the pointer is null and free
    // does nothing.
    std::free(in->messageTable);
    delete in;
}

// The IRQL is raised before the lock is taken. KeRaiseIrql asserts that the caller is not already
// above the interrupt's IRQL; the returned level goes to KeReleaseInterruptSpinLock.
KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT Interrupt)
{
    KIRQL old;
    nthost::scheduling::enterInterruptLevel();
    KeRaiseIrql(Interrupt->irql, &old);
    KeAcquireSpinLockAtDpcLevel(Interrupt->lock);
    return old;
}

// Undoes the acquire in reverse order, so the lock is not held at the lower IRQL.
VOID KeReleaseInterruptSpinLock(PKINTERRUPT Interrupt, KIRQL OldIrql)
{
    KeReleaseSpinLockFromDpcLevel(Interrupt->lock);
    KeLowerIrql(OldIrql);
    nthost::scheduling::leaveInterruptLevel();
}

// Runs the routine on the calling thread under the lock serve takes, so it excludes the service
// routine. Calling it from that service routine would spin forever on the lock already held.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext)
{
    KIRQL old = KeAcquireInterruptSpinLock(Interrupt);
    BOOLEAN r = SynchronizeRoutine(SynchronizeContext);
    KeReleaseInterruptSpinLock(Interrupt, old);
    return r;
}

namespace ntk {

// Takes the device lock, then the queue lock, then the counters' lock. The message number is
// queued for a line connection too, where serve does not pass it on.
void signalInterrupt(nthost::BusDevice::Impl* device, ULONG message)
{
    std::lock_guard<std::mutex> guard(device->lock);
    NtInterrupt* in = device->interrupt;
    if (!in)
        return;  // nothing connected: the signal is lost
    {
        std::lock_guard<std::mutex> q(in->queueLock);
        in->pending.push_back(message);
        // Counted under the queue lock, before serve can take the signal and count it down.
        ntk::work::adjust(&ntk::work::Counters::interrupts, 1);
    }
    // The device lock is still held, which keeps a disconnect from deleting the record before the
    // notification.
    in->wake.notify_one();
}

}  // namespace ntk
