// PCIeXDMAIp on a bare XDMA function: identification, the DMA adapter, the
// interrupt block and connection, the DPCs, the interrupt routine, common
// buffers, channel hand-out and teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "card_rig.h"
#include "fake_xdma.h"
#include "nthost/dma.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "nthost/pool.h"
#include "nthost/portcls.h"
#include "nthost/sync.h"
#include "stream/pcie_xdma_ip.h"

using namespace rig;

namespace {

// The tests compare the whole error log with this single code, so a refused DMA adapter or common
// buffer has to write exactly one entry, neither none nor one per step.
constexpr NTSTATUS kErrorLogDma = NTSTATUS(0xC0040002);

// The order of the members matters: resources is filled from device, so device has to come first,
// and xdma comes last so that it is destroyed first, while the registers its destructor writes to
// still exist.
struct XdmaBench {
    explicit XdmaBench(uint32_t messages = 1) : device(messages) {}
    // Kept apart from the constructor so that a test can change registers, resources or failure
    // switches before the IP looks at them. The same device object serves as both device
    // arguments.
    NTSTATUS init() { return xdma->delayedInit(&resources, device.pdo(), device.pdo(), &description); }

    LayerScope layer;
    FakeXdmaDevice device;
    CardResources resources = device.resources();
    DEVICE_DESCRIPTION description = FakeXdmaDevice::dmaDescription();
    std::unique_ptr<PCIeXDMAIp> xdma{new (NonPagedPoolNx, PoolTag("TXDM")) PCIeXDMAIp()};
};

// KeSynchronizeExecution hands back what its callback returns, so interruptNow() yields the
// routine's own answer: TRUE if it claimed the interrupt, FALSE if not.
BOOLEAN serviceSynchronized(PVOID context) { return static_cast<PCIeXDMAIp*>(context)->serviceInterrupt(); }

// The interrupt routine as the interrupt thread runs it: at device level,
// holding the interrupt's spin lock.
BOOLEAN interruptNow(PCIeXDMAIp& xdma)
{
    // An EXPECT, because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns BOOLEAN.
    EXPECT_NE(xdma.interruptObject(), nullptr);
    return KeSynchronizeExecution(xdma.interruptObject(), serviceSynchronized, &xdma);
}

// Counts reads of exactly this offset and leaves writes out, since for a clear-on-read register
// the number of reads is what matters.
size_t readsOf(const std::vector<RegisterAccess>& accesses, uint32_t offset)
{
    size_t n = 0;
    for (const RegisterAccess& a : accesses)
        n += !a.write && a.offset == offset;
    return n;
}

TEST(XdmaIdentification, FailuresFollowTheTable)
{
    struct Case {
        const char* what;
        // Runs on a complete bench before init(). 0x1FD30006 starts with 0x1FD where 0x1FC is
        // needed, while 0x1FC30005 has the right identifier and is refused for the version it ends
        // in, hence the different status.
        void (*prepare)(XdmaBench&);
        NTSTATUS expected;
    } cases[] = {
        {"a good IP", [](XdmaBench&) {}, STATUS_SUCCESS},
        {"XDMA BAR one byte short", [](XdmaBench& b) { b.resources.memoryRanges[1].length = 0x602B; },
         STATUS_DEVICE_CONFIGURATION_ERROR},
        {"config identifier without 0x1FC", [](XdmaBench& b) { b.device.set(0x3000, 0x1FD30006); },
         STATUS_DEVICE_CONFIGURATION_ERROR},
        {"IRQ identifier without 0x1FC", [](XdmaBench& b) { b.device.set(0x2000, 0x00020006); },
         STATUS_DEVICE_CONFIGURATION_ERROR},
        {"IP version 5", [](XdmaBench& b) { b.device.set(0x3000, 0x1FC30005); }, STATUS_INVALID_PARAMETER},
        {"two channel pairs", [](XdmaBench& b) { b.resources.dmaCount = 2; }, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        XdmaBench b;
        c.prepare(b);
        EXPECT_EQ(b.init(), c.expected) << c.what;
        const bool good = NT_SUCCESS(c.expected);
        // Checked before the object is destroyed: a failing init() must itself leave no adapter
        // behind and not rely on the destructor for it.
        EXPECT_EQ(nthost::dma::liveAdapters(), good ? 1u : 0u) << c.what;
        EXPECT_EQ(b.device.bus().interruptConnected(), good) << c.what;
        EXPECT_EQ(b.device.writes().empty(), !good) << c.what;  // a refused IP is not written to
        // Destroying a refused IP must not write to the device either. The destructor's masking
        // writes are for an IP that passed identification, so the same check is repeated after
        // this line.
        b.xdma.reset();
        EXPECT_EQ(b.device.writes().empty(), !good) << c.what;
        EXPECT_EQ(nthost::dma::liveAdapters(), 0u) << c.what;
        EXPECT_EQ(nthost::dma::liveCommonBuffers(), 0u) << c.what;
    }
}

TEST(XdmaInit, MasksTheBlockAndMapsTheVectorsOneToOne)
{
    XdmaBench b;
    ASSERT_EQ(b.init(), STATUS_SUCCESS);
    // Both masks are written before any vector is mapped. Each byte of a map register holds one
    // vector number: 0x2080 takes 0 to 3, 0x208C ends with 0x0F, and 0x20A0 goes on with 0x10, up
    // to 0x17 in 0x20A4, 24 entries in all. Comparing the whole list also catches extra or
    // reordered writes.
    const std::vector<RegisterAccess> expected = {
        {true, 0x2018, 0xFFFFFFFF}, {true, 0x200C, 0xFFFFFFFF}, {true, 0x2080, 0x03020100},
        {true, 0x2084, 0x07060504}, {true, 0x2088, 0x0B0A0908}, {true, 0x208C, 0x0F0E0D0C},
        {true, 0x20A0, 0x13121110}, {true, 0x20A4, 0x17161514},
    };
    EXPECT_EQ(b.device.writes(), expected);
    EXPECT_EQ(b.xdma->pciePayloadSize(), 256u);
    EXPECT_EQ(b.xdma->pcieMaxReadRequest(), 512u);
    EXPECT_TRUE(nthost::log::contains("::PCIeXDMAIp::delayedInit(): XDMA PCIe{Payloads: 256B, Max Read Request: 512B}, "
                                      "USER{Write: 512B, Read: 512B}"));
    // Descriptors and completion records of both channels.
    EXPECT_EQ(nthost::dma::liveCommonBuffers(), 4u);
    EXPECT_EQ(nthost::portcls::streamResources(b.device.pdo()), 1u);
}

TEST(XdmaInit, NoDmaAdapterIsLoggedAndRefused)
{
    XdmaBench b;
    // The switch belongs to the fake layer and not to this bench, so it is set just around the one
    // call it is meant for.
    nthost::dma::failAdapter(true);
    EXPECT_EQ(b.init(), STATUS_INSUFFICIENT_RESOURCES);
    nthost::dma::failAdapter(false);
    EXPECT_TRUE(nthost::log::contains("OstrelSysDMA::delayedInit() : Error when getting DMA adapter"));
    EXPECT_EQ(nthost::io::errorLogCodes(), std::vector<NTSTATUS>{kErrorLogDma});
    // The adapter is obtained before the interrupt is connected and before the first register
    // write, so this failure leaves the device as it was.
    EXPECT_FALSE(b.device.bus().interruptConnected());
    EXPECT_TRUE(b.device.writes().empty());
}

BOOLEAN otherRoutine(PKINTERRUPT, PVOID, ULONG) { return FALSE; }

// The interrupt is taken before init() runs, so the IP's own connection attempt fails. Its status
// has to come out of init() unchanged, and teardown must not disconnect a connection the IP does
// not own.
TEST(XdmaInterrupt, AFailedConnectionIsTheResultAndIsNotUndone)
{
    XdmaBench b;
    // Another driver holds the device's interrupt.
    PVOID context = nullptr;
    IO_CONNECT_INTERRUPT_PARAMETERS other = {};
    other.Version = CONNECT_MESSAGE_BASED;
    other.MessageBased.PhysicalDeviceObject = b.device.pdo();
    other.MessageBased.ConnectionContext.Generic = &context;
    other.MessageBased.MessageServiceRoutine = otherRoutine;
    ASSERT_EQ(IoConnectInterruptEx(&other), STATUS_SUCCESS);

    EXPECT_EQ(b.init(), STATUS_INVALID_DEVICE_STATE);
    // The critical resource is declared after a successful connection, so none may be registered
    // here.
    EXPECT_EQ(nthost::portcls::streamResources(b.device.pdo()), 0u);
    b.xdma.reset();
    EXPECT_TRUE(b.device.bus().interruptConnected());  // still the other one's

    IO_DISCONNECT_INTERRUPT_PARAMETERS off = {};
    // Taken from the connect parameters and not repeated as a constant, because
    // IoConnectInterruptEx may change Version to tell which kind of connection it made, and the
    // disconnect has to name that kind.
    off.Version = other.Version;
    off.ConnectionContext.Generic = context;
    IoDisconnectInterruptEx(&off);
}

TEST(XdmaInterrupt, ARefusedCriticalResourceIsLoggedAndIgnored)
{
    XdmaBench b;
    nthost::portcls::failStreamResources(true);
    // Declaring the critical resource is optional: the 0xc000009a in the log is
    // STATUS_INSUFFICIENT_RESOURCES, yet init() succeeds and the interrupt stays connected.
    EXPECT_EQ(b.init(), STATUS_SUCCESS);
    nthost::portcls::failStreamResources(false);
    EXPECT_TRUE(nthost::log::contains("PCIeXDMAIp::initMSIInterrupts(){"));
    EXPECT_TRUE(nthost::log::contains("} : Error 0xc000009a when declaring the critical resource"));
    EXPECT_EQ(nthost::portcls::streamResources(b.device.pdo()), 0u);
    EXPECT_TRUE(b.device.bus().interruptConnected());
    // Teardown has to disconnect the interrupt even though there is no critical resource to
    // withdraw.
    b.xdma.reset();
    EXPECT_FALSE(b.device.bus().interruptConnected());
}

TEST(XdmaInterrupt, MessagesOrTheLineReachTheRoutine)
{
    // One message gives a message-signalled interrupt, none gives the line. Both have to end in
    // the same routine with the same effect.
    for (uint32_t messages : {1u, 0u}) {
        XdmaBench b{messages};
        ASSERT_EQ(b.init(), STATUS_SUCCESS) << messages;
        b.device.set(0x2044, 1);
        for (int i = 0; i < 2; ++i) {
            if (messages)
                b.device.bus().signalMessage(0);
            else
                b.device.bus().signalLine();
            // Lets the DPC finish before the next signal. If it were still queued, the second
            // interrupt would find it so and log nothing, and the count below would be 1.
            nthost::quiesce();
        }
        EXPECT_EQ(b.device.bus().interruptsDelivered(), 2u) << messages;
        // The DPC ran in between, so the second interrupt queued it anew.
        EXPECT_EQ(nthost::log::count("!! H2C channel STOPPED 0!!"), 2u) << messages;
    }
}

TEST(XdmaInterrupt, AZeroRequestIsRefusedWithoutTouchingAChannel)
{
    XdmaBench b;
    ASSERT_EQ(b.init(), STATUS_SUCCESS);
    // Drops the accesses made by init(), so that the list checked next holds just what the
    // interrupt routine did.
    b.device.clearAccesses();
    EXPECT_FALSE(interruptNow(*b.xdma));
    // A single read of the request register and nothing else. Reading a channel's clear-on-read
    // status here could throw away a completion that nobody has handled yet.
    EXPECT_EQ(b.device.accesses(), (std::vector<RegisterAccess>{{false, 0x2044, 0}}));
    b.device.bus().signalMessage(0);
    nthost::quiesce();
    // One read from the direct call and one from the signalled message, so no other register was
    // touched in either case.
    EXPECT_EQ(b.device.accesses().size(), 2u);
    EXPECT_EQ(readsOf(b.device.accesses(), 0x2044), 2u);
    EXPECT_FALSE(b.xdma->h2cDpc().Queued || b.xdma->c2hDpc().Queued);
    EXPECT_FALSE(nthost::log::contains("STOPPED"));
}

TEST(XdmaInterrupt, AStoppedChannelQueuesItsDpcAndLogsOncePerQueueing)
{
    // Bit 0 of the request stands for H2C and bit 1 for C2H, so 3 queues both DPCs. 0x10 is not
    // zero but names neither channel, so it is not claimed.
    struct Case {
        uint32_t request;
        bool h2c, c2h;
    } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0x10, false, false}};
    for (const Case& c : cases) {
        XdmaBench b;
        ASSERT_EQ(b.init(), STATUS_SUCCESS);
        b.device.set(0x2044, c.request);
        b.device.clearAccesses();
        // Keeps the DPCs in the queue, so that the second call below meets one that is already
        // queued.
        nthost::io::holdDpcs(true);
        EXPECT_EQ(interruptNow(*b.xdma), c.h2c || c.c2h) << c.request;
        // The second call queues nothing new but must still claim the interrupt: the return value
        // follows the request, not the success of the queueing.
        EXPECT_EQ(interruptNow(*b.xdma), c.h2c || c.c2h) << c.request;
        EXPECT_EQ(bool(b.xdma->h2cDpc().Queued), c.h2c) << c.request;
        EXPECT_EQ(bool(b.xdma->c2hDpc().Queued), c.c2h) << c.request;
        if (c.h2c) {
            // The DPC gets its channel in SystemArgument1. The comparison works because this is
            // the first acquire; a second one would return null.
            EXPECT_EQ(b.xdma->h2cDpc().SystemArgument1, b.xdma->acquireH2CChannel());
        }
        if (c.c2h) {
            EXPECT_EQ(b.xdma->c2hDpc().SystemArgument1, b.xdma->acquireC2HChannel());
        }
        // Each capture reads the channel's clear-on-read status.
        EXPECT_EQ(readsOf(b.device.accesses(), 0x0044), c.h2c ? 2u : 0u) << c.request;
        EXPECT_EQ(readsOf(b.device.accesses(), 0x1044), c.c2h ? 2u : 0u) << c.request;
        EXPECT_EQ(nthost::log::count("!! H2C channel STOPPED 0!!"), c.h2c ? 1u : 0u) << c.request;
        EXPECT_EQ(nthost::log::count("!! C2H channel STOPPED 0!!"), c.c2h ? 1u : 0u) << c.request;
        nthost::io::holdDpcs(false);
        KeFlushQueuedDpcs();
        // With the queue emptied the DPC can be queued again, so the message count goes from 1 to
        // 2. Three interrupts, two queueings, two messages.
        interruptNow(*b.xdma);
        EXPECT_EQ(nthost::log::count("!! H2C channel STOPPED 0!!"), c.h2c ? 2u : 0u) << c.request;
        EXPECT_EQ(nthost::log::count("!! C2H channel STOPPED 0!!"), c.c2h ? 2u : 0u) << c.request;
        // The call above queued the DPCs once more; they have to run before the bench is destroyed
        // at the end of the loop body.
        KeFlushQueuedDpcs();
    }
}

TEST(XdmaDpcs, TargetTheLastTwoProcessors)
{
    // With n processors H2C goes to n - 2 and C2H to n - 1, so 4 gives 2 and 3. With one processor
    // there is no n - 2, and both end on 0.
    struct Case {
        unsigned processors;
        USHORT h2c, c2h;
    } cases[] = {{1, 0, 0}, {2, 0, 1}, {4, 2, 3}, {8, 6, 7}};
    for (const Case& c : cases) {
        // Set before the bench exists, because the targets are already chosen when init() returns.
        // The inner block destroys the IP before the count changes again.
        nthost::io::setProcessorCount(c.processors);
        {
            XdmaBench b;
            ASSERT_EQ(b.init(), STATUS_SUCCESS);
            EXPECT_EQ(b.xdma->h2cDpc().Number, c.h2c) << c.processors;
            EXPECT_EQ(b.xdma->c2hDpc().Number, c.c2h) << c.processors;
            EXPECT_EQ(b.xdma->h2cDpc().Importance, HighImportance);
            EXPECT_EQ(b.xdma->c2hDpc().Importance, HighImportance);
            // The DPC holds a plain pointer to the IP, which is why the destructor has to take
            // queued DPCs out.
            EXPECT_EQ(b.xdma->h2cDpc().DeferredContext, b.xdma.get());
        }
    }
    nthost::io::setProcessorCount(4);
}

TEST(XdmaTeardown, MasksDisconnectsAndGivesEverythingBack)
{
    XdmaBench b;
    ASSERT_EQ(b.init(), STATUS_SUCCESS);
    b.device.clearAccesses();
    b.xdma.reset();
    // The interrupt block is masked first and the two channels after it. The C2H register lies
    // 0x1000 above the H2C one, as with the status registers 0x0044 and 0x1044.
    const std::vector<RegisterAccess> expected = {
        {true, 0x2018, 0xFFFFFFFF}, {true, 0x200C, 0xFFFFFFFF}, {true, 0x0098, 0xFFFFFFFF}, {true, 0x1098, 0xFFFFFFFF}};
    EXPECT_EQ(b.device.writes(), expected);
    EXPECT_TRUE(nthost::log::contains("::PCIeXDMAIp::~PCIeXDMAIp() : CALLED\n"));
    EXPECT_FALSE(b.device.bus().interruptConnected());
    EXPECT_EQ(nthost::portcls::streamResources(b.device.pdo()), 0u);
    EXPECT_EQ(nthost::dma::liveCommonBuffers(), 0u);
    EXPECT_EQ(nthost::dma::liveAdapters(), 0u);
    EXPECT_EQ(nthost::pool::live("Mdl ").blocks, 0u);
}

// A DPC queued by the last interrupt must not run on a destroyed object.
TEST(XdmaTeardown, QueuedDpcsGoWithTheObject)
{
    XdmaBench b;
    // Static storage stays valid after the explicit destructor call, so the test may overwrite it.
    // Doing the same to a heap object would itself be a use of freed memory.
    alignas(PCIeXDMAIp) static unsigned char storage[sizeof(PCIeXDMAIp)];
    b.xdma.reset();
    auto* xdma = ::new (storage) PCIeXDMAIp();
    ASSERT_EQ(xdma->delayedInit(&b.resources, b.device.pdo(), b.device.pdo(), &b.description), STATUS_SUCCESS);
    b.device.set(0x2044, 3);
    // Both DPCs are queued by the next call and held there, so they are still pending when the
    // destructor runs.
    nthost::io::holdDpcs(true);
    ASSERT_TRUE(interruptNow(*xdma));
    xdma->~PCIeXDMAIp();
    // Whatever was left queued would now be followed through this garbage.
    std::memset(storage, 0xDD, sizeof storage);
    nthost::io::holdDpcs(false);
    KeFlushQueuedDpcs();
    std::memset(storage, 0, sizeof storage);
    // There is nothing to compare: the test passes by getting here, since a DPC left in the queue
    // would have run on the overwritten object during the flush.
    SUCCEED();
}

TEST(XdmaChannels, EachDirectionIsHandedOutOnce)
{
    XdmaBench b;
    ASSERT_EQ(b.init(), STATUS_SUCCESS);
    XdmaChannel* h2c = b.xdma->acquireH2CChannel();
    XdmaChannel* c2h = b.xdma->acquireC2HChannel();
    ASSERT_NE(h2c, nullptr);
    ASSERT_NE(c2h, nullptr);
    EXPECT_NE(h2c, c2h);
    EXPECT_STREQ(h2c->name(), "H2C");
    EXPECT_STREQ(c2h->name(), "C2H");
    EXPECT_EQ(b.xdma->acquireH2CChannel(), nullptr);
    EXPECT_EQ(b.xdma->acquireC2HChannel(), nullptr);
    // A release naming another channel is ignored, so a mistaken caller cannot free a channel that
    // someone else still holds.
    b.xdma->releaseH2CChannel(c2h);  // not the one it holds
    EXPECT_EQ(b.xdma->acquireH2CChannel(), nullptr);
    b.xdma->releaseH2CChannel(h2c);
    EXPECT_EQ(b.xdma->acquireH2CChannel(), h2c);
}

// What the channel shares with the interrupt routine is touched below it
// only under the interrupt's own lock: a section waits while the interrupt
// routine (here the test, holding that lock as the routine does) runs.
TEST(XdmaChannels, SectionsRunUnderTheInterruptLock)
{
    for (uint32_t messages : {1u, 0u}) {
        XdmaBench b{messages};
        ASSERT_EQ(b.init(), STATUS_SUCCESS);
        XdmaChannel* channel = b.xdma->acquireC2HChannel();
        PKINTERRUPT interrupt = b.xdma->interruptObject();
        ASSERT_NE(interrupt, nullptr) << messages;
        // One entry for each way the channel touches its active transfer. The channel was never
        // started, so there is no active transfer and the last two have to see null.
        const std::pair<const char*, void (*)(XdmaChannel*)> sections[] = {
            {"stop's", [](XdmaChannel* c) { c->clearActiveTransfer(); }},
            {"start's and stop's look", [](XdmaChannel* c) { EXPECT_EQ(c->activeTransfer(), nullptr); }},
            {"completion's", [](XdmaChannel* c) { EXPECT_EQ(c->advanceActiveTransfer(), nullptr); }},
        };
        for (const auto& [what, section] : sections) {
            KIRQL old = KeAcquireInterruptSpinLock(interrupt);
            std::atomic<bool> done{false};
            // The copy in the capture list is needed because C++17 does not let a lambda capture a
            // structured binding implicitly.
            std::thread dpc([&, section = section] {
                KIRQL dpcOld;
                // The sections run at DISPATCH_LEVEL, as they would in a DPC, and have to raise to
                // the interrupt's level themselves to take the lock.
                KeRaiseIrql(DISPATCH_LEVEL, &dpcOld);
                section(channel);
                KeLowerIrql(dpcOld);
                done = true;
            });
            // Until the section spins on the lock, or (wrongly) got through.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            // Ends when the section waits or has finished. The time limit turns a thread that does
            // neither into a failed check instead of a hang.
            while (!done && nthost::sync::spinningThreads() == 0 && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            // EXPECT and not ASSERT up to the join: returning early would destroy a joinable
            // std::thread, which ends the process, and would leave the lock held.
            EXPECT_FALSE(done) << what << messages;
            EXPECT_EQ(nthost::sync::spinningThreads(), 1u) << what << messages;
            // Has to come before the join, since the thread cannot get out of its section while
            // this lock is held.
            KeReleaseInterruptSpinLock(interrupt, old);
            dpc.join();
            EXPECT_TRUE(done) << what << messages;
        }
    }
}

// Before init() there is no interrupt object to lock. The section is then called directly, gets
// its context and has its result passed back, so a non-null context gives TRUE.
TEST(XdmaChannels, SectionsRunDirectlyWithoutAnInterrupt)
{
    XdmaBench b;
    EXPECT_EQ(b.xdma->interruptObject(), nullptr);
    EXPECT_TRUE(b.xdma->synchronizeWithInterrupt([](PVOID context) -> BOOLEAN { return context != nullptr; },
                                                 &b));
}

TEST(CommonBuffers, AlignmentDecidesTheSlack)
{
    XdmaBench b;
    ASSERT_EQ(b.init(), STATUS_SUCCESS);
    // The alignment must be a power of two, so 3 and 0 are refused. 100 bytes at 64 take 100 + 64
    // - 1 = 163, enough to find an aligned start anywhere. A size that is a multiple of the
    // alignment, such as 128 at 64, is allocated without slack.
    struct Case {
        ULONG size, alignment;
        NTSTATUS status;
        ULONG allocated;
    } cases[] = {
        {100, 3, STATUS_INVALID_PARAMETER, 0}, {100, 0, STATUS_INVALID_PARAMETER, 0}, {100, 1, STATUS_SUCCESS, 100},
        {100, 64, STATUS_SUCCESS, 163},        {128, 64, STATUS_SUCCESS, 128},        {100, 2, STATUS_SUCCESS, 100},
    };
    const size_t before = nthost::dma::liveCommonBuffers();
    for (const Case& c : cases) {
        CommonBuffer buffer = {};
        EXPECT_EQ(b.xdma->allocateCommonBuffer(c.size, c.alignment, buffer), c.status) << c.size << "/" << c.alignment;
        if (!NT_SUCCESS(c.status)) {
            EXPECT_EQ(buffer.rawVa, nullptr);
            continue;
        }
        EXPECT_EQ(buffer.size, c.allocated) << c.size << "/" << c.alignment;
        EXPECT_EQ(buffer.requestedSize, c.size);
        EXPECT_EQ(ULONG_PTR(buffer.va) % c.alignment, 0u);
        EXPECT_EQ(ULONG64(buffer.pa.QuadPart) % c.alignment, 0u);
        // The CPU address and the device address have to be moved by the same number of bytes, or
        // the two sides would work on different memory.
        EXPECT_EQ(PUCHAR(buffer.va) - PUCHAR(buffer.rawVa), buffer.pa.QuadPart - buffer.rawPa.QuadPart);
        EXPECT_NE(buffer.mdl, nullptr);
        // Zeroed, though the adapter hands out filled memory.
        const PUCHAR bytes = static_cast<PUCHAR>(buffer.rawVa);
        EXPECT_TRUE(std::all_of(bytes, bytes + buffer.size, [](UCHAR v) { return v == 0; }));
        b.xdma->freeCommonBuffer(buffer);
        // Freeing clears the record, which lets it be freed again without harm or used for the
        // next allocation.
        EXPECT_EQ(buffer.rawVa, nullptr);
        EXPECT_EQ(buffer.mdl, nullptr);
    }
    EXPECT_TRUE(
        nthost::log::contains("::PCIeXDMAIp::allocateCommonBuffer() : requested {S:100B, Align:64} => Buffer::"));
    EXPECT_TRUE(nthost::log::contains(", S: 163B / 100B, PMDL: "));
    EXPECT_EQ(nthost::dma::liveCommonBuffers(), before);
    EXPECT_EQ(nthost::pool::live("Mdl ").blocks, 4u);  // the channels' own
}

TEST(CommonBuffers, AFullRecordIsRefusedAndAnEmptyOneFreesNothing)
{
    XdmaBench b;
    ASSERT_EQ(b.init(), STATUS_SUCCESS);
    CommonBuffer buffer = {};
    ASSERT_EQ(b.xdma->allocateCommonBuffer(64, 1, buffer), STATUS_SUCCESS);
    const CommonBuffer kept = buffer;
    // A record in use is refused, because overwriting it would lose the only addresses by which
    // the first buffer can be freed.
    EXPECT_EQ(b.xdma->allocateCommonBuffer(64, 1, buffer), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(buffer.rawVa, kept.rawVa);
    b.xdma->freeCommonBuffer(buffer);
    const size_t live = nthost::dma::liveCommonBuffers();
    // The first free may have logged the same text, so the log is emptied to make sure the message
    // checked below comes from freeing the empty record.
    nthost::log::clear();
    b.xdma->freeCommonBuffer(buffer);
    EXPECT_EQ(nthost::dma::liveCommonBuffers(), live);
    EXPECT_TRUE(nthost::log::contains("::PCIeXDMAIp::freeCommonBuffer() : Buffer::"));
}

TEST(CommonBuffers, AllocationFailures)
{
    XdmaBench b;
    // Two map registers: the channels' one-page rings fit, three pages do not.
    nthost::dma::setMapRegisterLimit(2);
    ASSERT_EQ(b.init(), STATUS_SUCCESS);
    // The limit is lifted as soon as init() has its adapter, which keeps the two registers it was
    // given.
    nthost::dma::setMapRegisterLimit(0);
    CommonBuffer buffer = {};
    // One byte over two pages needs a third map register. Exactly two pages, tried below, still
    // fit.
    EXPECT_EQ(b.xdma->allocateCommonBuffer(2 * PAGE_SIZE + 1, 1, buffer), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(nthost::io::errorLogCodes(), std::vector<NTSTATUS>{kErrorLogDma});
    ASSERT_EQ(b.xdma->allocateCommonBuffer(2 * PAGE_SIZE, 1, buffer), STATUS_SUCCESS);
    b.xdma->freeCommonBuffer(buffer);

    nthost::io::clearErrorLog();
    // Here the size is acceptable and the adapter itself gives nothing. The record must stay
    // empty, so that the same one can be used again below.
    nthost::dma::failCommonBuffers(1);
    EXPECT_EQ(b.xdma->allocateCommonBuffer(100, 64, buffer), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(nthost::io::errorLogCodes(), std::vector<NTSTATUS>{kErrorLogDma});
    EXPECT_EQ(buffer.rawVa, nullptr);
    EXPECT_EQ(buffer.size, 0u);

    // Without an MDL the buffer is still usable.
    nthost::pool::failNth(1, "Mdl ");
    ASSERT_EQ(b.xdma->allocateCommonBuffer(100, 64, buffer), STATUS_SUCCESS);
    EXPECT_EQ(buffer.mdl, nullptr);
    EXPECT_NE(buffer.rawVa, nullptr);
    EXPECT_TRUE(nthost::log::contains("::PCIeXDMAIp::allocateCommonBuffer() : buffer "));
    EXPECT_TRUE(nthost::log::contains(" : MDL can't be set !!!"));
    // Freeing has to cope with a record that has memory but no MDL.
    b.xdma->freeCommonBuffer(buffer);
}

}  // namespace

// ---- the completion count against the hardware's -----------------------------------

namespace {

// The callbacks arrive from DPCs, which may run on another thread than the test reading the
// counters, hence the atomics.
struct CountingClient : IDmaClient {
    VOID onDmaStart() override { ++starts; }
    VOID onDescriptorStopped() override { ++stopped; }
    VOID onTransferDone(CommonBuffer*, ULONG length, ULONG) override
    {
        ++done;
        lastLength = length;
    }
    VOID onDmaError(ULONG) override { ++errors; }
    std::atomic<int> starts{0}, stopped{0}, done{0}, errors{0};
    std::atomic<ULONG> lastLength{0};
};

constexpr uint32_t kH2CCompletedCount = 0x48;
constexpr uint32_t kH2CStatusClearOnRead = 0x44;
constexpr uint32_t kIrqChannelRequest = 0x2044;

// As members of the derived class, client and buffers are destroyed before the base's xdma, so a
// test has to call stop() before it leaves, while the client still exists.
struct RingBench : XdmaBench {
    RingBench()
    {
        // EXPECT here and below, since gtest's ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(init(), STATUS_SUCCESS);
        h2c = xdma->acquireH2CChannel();
        for (CommonBuffer*& buffer : buffers)
            EXPECT_EQ(h2c->addBuffer(256, &buffer), STATUS_SUCCESS);
        EXPECT_EQ(h2c->attachRing(buffers, 20, 256, &client), STATUS_SUCCESS);
    }
    // The hardware has finished descriptors up to count: an interrupt with
    // a completed status, and the DPC it queues.
    void completeUpTo(uint32_t count)
    {
        // Count and status have to be in place before the request is raised, because the interrupt
        // routine and its DPC read them as soon as they run.
        device.set(kH2CCompletedCount, count);
        device.set(kH2CStatusClearOnRead, 0x5);
        device.set(kIrqChannelRequest, 1);
        EXPECT_TRUE(interruptNow(*xdma));
        nthost::quiesce();
    }
    XdmaChannel* h2c = nullptr;
    CommonBuffer* buffers[20] = {};
    CountingClient client;
};

}  // namespace

TEST(XdmaCompletions, TheBacklogIsCountedAcrossTheCountersWrap)
{
    RingBench b;
    // Set before start(), which takes the hardware's present count as its base and does not assume
    // zero.
    b.device.set(kH2CCompletedCount, 0xFFFFFFFE);
    b.h2c->start();
    EXPECT_EQ(b.client.starts, 1);
    ASSERT_EQ(b.h2c->completedCount(), 0xFFFFFFFEu);
    // The backlog is the difference modulo 2^32: 1 - 0xFFFFFFFE = 3. A signed or widened
    // subtraction would see a huge jump instead. The three transfers take ranks 0, 1 and 2, so the
    // last rank is 2.
    b.completeUpTo(1);  // three descriptors: ...FE, ...FF, 0
    EXPECT_EQ(b.h2c->completedCount(), 1u);
    EXPECT_EQ(b.h2c->maxWaiting(), 3u);
    EXPECT_EQ(b.h2c->maxPerRound(), 3u);
    EXPECT_EQ(b.h2c->lastRank(), 2u);
    EXPECT_EQ(nthost::log::count("H2C : new MAX waiting XFer: 3"), 1u);
    EXPECT_FALSE(nthost::log::contains("OVERFLOW"));
    EXPECT_FALSE(nthost::log::contains("DESYNCHRONIZED"));
    // The one whose status the interrupt took, and the two the count completes.
    EXPECT_EQ(b.client.done, 3);
    EXPECT_FALSE(nthost::log::contains("skip buffer"));
    EXPECT_EQ(b.client.lastLength, 256u);
    b.h2c->stop();
}

TEST(XdmaCompletions, ACountThatJumpsEndsTheRunAfterTwoRounds)
{
    RingBench b;
    b.device.set(kH2CCompletedCount, 0);
    b.h2c->start();
    b.completeUpTo(0xFFFFFFFF);  // what a card gone from the bus reads
    // The apparent backlog is 0xFFFFFFFF, but one DPC handles at most two rounds of the 20-slot
    // ring, so the count stops at 40. The last transfer has rank 39 % 20 = 19.
    EXPECT_EQ(b.h2c->completedCount(), 40u);
    EXPECT_EQ(b.h2c->maxPerRound(), 40u);
    EXPECT_EQ(b.h2c->lastRank(), 19u);
    // Such a count completes nothing: the transfers without a status of
    // their own are skipped, and the one with a status is, by that count,
    // a buffer the engine came round to: none is handed over.
    EXPECT_EQ(b.client.done, 0);
    // 39 skipped and one overrun account for all 40 transfers, so each one was logged and none
    // reached the client.
    EXPECT_EQ(nthost::log::count("WARNING: skip buffer"), 39u);
    EXPECT_EQ(nthost::log::count("overrun: its buffer is the engine's again, not touched"), 1u);
    b.h2c->stop();
    EXPECT_EQ(nthost::log::count("H2C : Max processed transfers/EVENT round : 40"), 1u);
}

TEST(XdmaRing, AttachAndDetachRefuseWhatTheyCannotHold)
{
    XdmaBench b;
    ASSERT_EQ(b.init(), STATUS_SUCCESS);
    XdmaChannel* c2h = b.xdma->acquireC2HChannel();
    CommonBuffer* buffers[21] = {};
    for (ULONG i = 0; i < 20; ++i)
        ASSERT_EQ(c2h->addBuffer(i == 7 ? 128 : 256, &buffers[i]), STATUS_SUCCESS);
    CountingClient client, other;
    CommonBuffer stranger = {};

    // 21 entries, the last one null. The length is 128 so that the short buffer 7 cannot be the
    // reason for the refusal.
    EXPECT_EQ(c2h->attachRing(buffers, 21, 128, &client), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c2h->attachRing(buffers, 20, 256, &client), STATUS_INVALID_PARAMETER);  // buffer 7 is short
    // A record that did not come from addBuffer() spoils the whole ring, even next to a good
    // buffer. The checks after it show that a refused attach leaves neither client nor ring head
    // behind.
    CommonBuffer* withStranger[] = {buffers[0], &stranger};
    EXPECT_EQ(c2h->attachRing(withStranger, 2, 128, &client), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c2h->client(), nullptr);
    EXPECT_EQ(c2h->ringHead(), nullptr);

    // An empty ring is attached and never started.
    ASSERT_EQ(c2h->attachRing(buffers, 0, 128, &client), STATUS_SUCCESS);
    b.device.clearAccesses();
    c2h->start();
    EXPECT_TRUE(b.device.writes().empty());
    EXPECT_EQ(c2h->detachRing(&client), STATUS_SUCCESS);

    ASSERT_EQ(c2h->attachRing(buffers, 20, 128, &client), STATUS_SUCCESS);
    // The value 1 passes NT_SUCCESS, so a caller has to compare with STATUS_SUCCESS to learn that
    // its ring was not attached. The first ring keeps its 20 slots and its client.
    EXPECT_EQ(c2h->attachRing(buffers, 3, 64, &other), NTSTATUS(1));  // one ring, one client
    EXPECT_EQ(c2h->ringLength(), 20u);
    EXPECT_EQ(c2h->detachRing(&other), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(c2h->client(), &client);
    // C2H descriptors take the buffer as destination, the record as source.
    const XdmaTransferSlot* slot = c2h->slot(3);
    uint64_t source, destination;
    // The descriptor holds the 64-bit source address at byte 8 and the destination at byte 16.
    // memcpy reads them without any demand on alignment.
    std::memcpy(&source, slot->descriptorVa + 8, 8);
    std::memcpy(&destination, slot->descriptorVa + 16, 8);
    EXPECT_EQ(source, uint64_t(slot->completionPa.QuadPart));
    EXPECT_EQ(destination, uint64_t(slot->buffer.pa.QuadPart));
    EXPECT_EQ(c2h->detachRing(&client), STATUS_SUCCESS);
    // Detaching with no ring attached succeeds, so teardown code may call it twice, unlike the
    // attempt above by a client that does not own the ring.
    EXPECT_EQ(c2h->detachRing(&client), STATUS_SUCCESS);  // none attached
}
