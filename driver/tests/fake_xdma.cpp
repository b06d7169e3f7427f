/*
 * Simulates a PCI function with two memory ranges, a register block backed by a map and a small
 * RAM, and records the traffic on the registers. The constructor places both at a fresh physical
 * base, registers them with nthost and describes them to a bus device. The test helpers work on
 * the same map and log as the simulated accesses, under the block's mutex.
 */
#include "fake_xdma.h"

#include <atomic>
#include <cstring>

namespace rig {

namespace {

// Below the simulated cards' physical space.
std::atomic<uint64_t> nextBase{0xC0000000ull};

class ZeroConfig : public nthost::ConfigSpace {
public:
    uint32_t readConfig(uint32_t offset, void* buffer, uint32_t length) override
    {
        if (offset >= 256)
            return 0;
        // A read across the end is cut short: offset 254 with length 4 fills 2 bytes and returns
        // 2.
        uint32_t n = std::min<uint32_t>(length, 256 - offset);
        std::memset(buffer, 0, n);
        return n;
    }
};

}  // namespace

class FakeXdmaDevice::Xdma : public nthost::DeviceMemory {
public:
    Xdma()
    {
        // Identifiers of IP version 6 with AXI4-Stream channels 0.
        values = {{0x0000, 0x1FC08006}, {0x1000, 0x1FC18006}, {0x2000, 0x1FC20006}, {0x3000, 0x1FC30006},
                  {0x4000, 0x1FC48006}, {0x5000, 0x1FC58006}, {0x6000, 0x1FC60006}, {0x004C, 0x00010140},
                  {0x104C, 0x00010140}, {0x3008, 1},          {0x300C, 2},          {0x3040, 2},
                  {0x3044, 2}};
    }
    uint32_t read32(uint64_t offset) override
    {
        std::lock_guard<std::mutex> g(lock);
        // The count() test keeps a read of an unset register from adding an entry; it yields 0 and
        // is still logged.
        uint32_t v = values.count(uint32_t(offset)) ? values[uint32_t(offset)] : 0;
        log.push_back({false, uint32_t(offset), v});
        return v;
    }
    void write32(uint64_t offset, uint32_t value) override
    {
        std::lock_guard<std::mutex> g(lock);
        log.push_back({true, uint32_t(offset), value});
        values[uint32_t(offset)] = value;
    }

    std::mutex lock;
    std::map<uint32_t, uint32_t> values;
    std::vector<RegisterAccess> log;
};

class FakeXdmaDevice::UserRam : public nthost::DeviceMemory {
public:
    uint32_t read32(uint64_t offset) override
    {
        std::lock_guard<std::mutex> g(lock);
        // Offsets are in bytes and must stay below kUserBarLength; offset 8 is words[2].
        return words[offset / 4];
    }
    void write32(uint64_t offset, uint32_t value) override
    {
        std::lock_guard<std::mutex> g(lock);
        words[offset / 4] = value;
    }
    std::mutex lock;
    uint32_t words[kUserBarLength / 4] = {};
};

FakeXdmaDevice::FakeXdmaDevice(uint32_t messages)
    : config_(std::make_unique<ZeroConfig>()), xdma_(std::make_unique<Xdma>()), user_(std::make_unique<UserRam>())
{
    // Each device takes its own 0x100000 step, so the first sits at 0xC0000000 and the second at
    // 0xC0100000; bases are not reused.
    base_ = nextBase.fetch_add(0x100000);
    nthost::BusDeviceConfig c;
    c.config = config_.get();
    c.bars = {{base_, kUserBarLength}, {base_ + 0x10000, kXdmaBarLength}};
    c.messageCount = messages;
    bus_ = std::make_unique<nthost::BusDevice>(c);
    nthost::registerDeviceMemory(base_, kUserBarLength, user_.get());
    nthost::registerDeviceMemory(base_ + 0x10000, kXdmaBarLength, xdma_.get());
}

FakeXdmaDevice::~FakeXdmaDevice()
{
    // The registrations were made with raw pointers to xdma_ and user_, so they must end before
    // those members are destroyed.
    nthost::unregisterDeviceMemory(base_ + 0x10000);
    nthost::unregisterDeviceMemory(base_);
    bus_.reset();
}

CardResources FakeXdmaDevice::resources() const
{
    CardResources r = {};
    r.memoryCount = 2;
    r.memoryRangeCount = 2;
    r.memoryRanges[0] = {base_, nullptr, kUserBarLength};
    r.memoryRanges[1] = {base_ + 0x10000, nullptr, kXdmaBarLength};
    r.interruptCount = 1;
    r.dmaCount = 1;
    r.interruptIrql = 8;
    r.dmaParameterA = 0;
    r.dmaParameterB = 1;
    return r;
}

DEVICE_DESCRIPTION FakeXdmaDevice::dmaDescription()
{
    DEVICE_DESCRIPTION d = {};
    d.Version = DEVICE_DESCRIPTION_VERSION;
    d.Master = TRUE;
    d.ScatterGather = TRUE;
    d.Dma64BitAddresses = TRUE;
    d.DmaChannel = 1;
    d.InterfaceType = PCIBus;
    d.DmaAddressWidth = 64;
    // 1536 + 40 * 1664 = 68096, the same length that K1DescribesTwoStereoPairs expects from the
    // card.
    d.MaximumLength = 384 * 4 + 2 * 20 * (384 * 4 + 128);
    return d;
}

void FakeXdmaDevice::set(uint32_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> g(xdma_->lock);
    // Goes straight to the map, so a value set by the test does not show up in the log.
    xdma_->values[offset] = value;
}

uint32_t FakeXdmaDevice::value(uint32_t offset)
{
    std::lock_guard<std::mutex> g(xdma_->lock);
    return xdma_->values.count(offset) ? xdma_->values[offset] : 0;
}

std::vector<RegisterAccess> FakeXdmaDevice::accesses()
{
    std::lock_guard<std::mutex> g(xdma_->lock);
    return xdma_->log;
}

std::vector<RegisterAccess> FakeXdmaDevice::writes()
{
    std::vector<RegisterAccess> out;
    // accesses() takes the mutex and returns a copy; holding the lock here as well would deadlock,
    // since std::mutex is not recursive.
    for (const RegisterAccess& a : accesses())
        if (a.write)
            out.push_back(a);
    return out;
}

void FakeXdmaDevice::clearAccesses()
{
    std::lock_guard<std::mutex> g(xdma_->lock);
    xdma_->log.clear();
}

}  // namespace rig
