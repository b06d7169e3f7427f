// The host's side of a bus device: what a simulated card plugs into.
//
// A BusDevice is one PCI function on the simulated bus. It owns the physical
// device object (PDO) that the PnP manager hands to AddDevice, answers
// IRP_MN_QUERY_INTERFACE for the standard bus interface (GetBusData reads the
// configuration space from its ConfigSpace), reports its bus number and slot
// as device properties, builds the raw and translated resource lists for
// IRP_MN_START_DEVICE, and carries the device's interrupt: the device calls
// signalMessage() or signalLine() and the connected service routine runs on
// the interrupt thread.
//
// Device memory: the device registers a DeviceMemory handler for each of its
// BARs' physical ranges; every READ_REGISTER_*/WRITE_REGISTER_* that a driver
// makes inside a MmMapIoSpace mapping of that range calls the handler with
// the offset from the range's base.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wdm.h"

namespace nthost {

class DeviceMemory {
public:
    virtual ~DeviceMemory() = default;
    virtual uint32_t read32(uint64_t offset) = 0;
    virtual void write32(uint64_t offset, uint32_t value) = 0;
};

// Registers [physicalBase, physicalBase + length). Overlapping ranges are a
// fault (asserted). Accesses in flight finish before unregister returns.
void registerDeviceMemory(uint64_t physicalBase, uint64_t length, DeviceMemory* handler);
void unregisterDeviceMemory(uint64_t physicalBase);

class ConfigSpace {
public:
    virtual ~ConfigSpace() = default;
    // Copies up to length bytes from offset; returns the bytes copied
    // (0 past the end), as GetBusData does.
    virtual uint32_t readConfig(uint32_t offset, void* buffer, uint32_t length) = 0;
    virtual uint32_t writeConfig(uint32_t offset, const void* buffer, uint32_t length) { return 0; }
};

// A BAR. With physicalBase 0 the bus assigns the range when the device is
// created, as the platform's PCI enumeration assigns BARs: each device's BARs
// in one window of whole megabytes from 0xE0000000, in BAR order, each aligned
// to its length; the window is freed with the device. A bus out of space
// leaves physicalBase 0 (the device then decodes nothing).
struct MemoryRange {
    uint64_t physicalBase = 0;
    uint32_t length = 0;
};

struct BusDeviceConfig {
    ConfigSpace* config = nullptr;   // not owned; must outlive the device
    uint32_t busNumber = 0;
    uint32_t deviceNumber = 0;       // PCI device number on the bus
    uint32_t functionNumber = 0;
    uint32_t uiNumber = 0;           // the slot number shown to users
    std::vector<MemoryRange> bars;   // in BAR order
    uint32_t messageCount = 1;       // MSI messages; 0 = line interrupt only
    uint32_t lineVector = 0x10;      // the line's vector
    uint8_t interruptIrql = 8;       // device IRQL of the interrupt
};

class BusDevice {
public:
    explicit BusDevice(const BusDeviceConfig& config);
    ~BusDevice();
    BusDevice(const BusDevice&) = delete;
    BusDevice& operator=(const BusDevice&) = delete;

    PDEVICE_OBJECT pdo() const;
    const BusDeviceConfig& config() const;  // bars with the physical bases the bus assigned

    // Resource lists for IRP_MN_START_DEVICE (owned by the device): the
    // memory ranges in BAR order, then one message interrupt (or the line
    // interrupt when messageCount is 0).
    PCM_RESOURCE_LIST rawResources() const;
    PCM_RESOURCE_LIST translatedResources() const;

    // Device side of the interrupt. Non-blocking; the routine runs later on
    // the interrupt thread. A signal with nothing connected is lost, as an
    // MSI write with no handler would be.
    void signalMessage(uint32_t messageId);
    void signalLine();
    bool interruptConnected() const;
    uint64_t interruptsDelivered() const;  // service-routine calls so far

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Waits until no interrupt signal is pending, no service routine and no DPC
// is running or queued (tests call it after a step of the simulated card).
void quiesce();

}  // namespace nthost
