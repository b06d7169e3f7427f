// The record behind nthost::BusDevice, shared by the PCI bus driver and the
// interrupt code.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "nthost/device.h"

struct nthost::BusDevice::Impl {
    BusDeviceConfig config;
    PDEVICE_OBJECT pdo = nullptr;
    std::vector<uint8_t> raw, translated;  // CM_RESOURCE_LIST bytes
    std::mutex lock;
    NtInterrupt* interrupt = nullptr;
    std::atomic<uint64_t> delivered{0};
    size_t firstWindow = 0, windows = 0;  // physical space the bus assigned
};

namespace ntk {
// Queues a signal for whatever routine is connected: a device whose messages
// are not connected signals on its line instead, as a PCI function with MSI
// disabled falls back to INTx (the line's routine gets no message number).
void signalInterrupt(nthost::BusDevice::Impl* device, ULONG message);
PDRIVER_OBJECT pciBusDriver();
}  // namespace ntk
