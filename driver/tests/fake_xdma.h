// A bare PCI function with an XDMA IP whose registers the test sets and
// watches: for PCIeXDMAIp on its own, including identities and interrupt
// requests that the simulated card never shows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "control/card_resources.h"
#include "nthost/device.h"

namespace rig {

struct RegisterAccess {
    bool write;
    uint32_t offset;
    uint32_t value;
    bool operator==(const RegisterAccess&) const = default;
};

class FakeXdmaDevice {
public:
    static constexpr uint32_t kXdmaBarLength = 0x10000;
    static constexpr uint32_t kUserBarLength = 0x1000;

    // messages 0: the function has only its line interrupt.
    explicit FakeXdmaDevice(uint32_t messages = 1);
    ~FakeXdmaDevice();
    FakeXdmaDevice(const FakeXdmaDevice&) = delete;
    FakeXdmaDevice& operator=(const FakeXdmaDevice&) = delete;

    nthost::BusDevice& bus() { return *bus_; }
    PDEVICE_OBJECT pdo() { return bus_->pdo(); }

    // What the factory would record for this function: user BAR 0, XDMA BAR 1.
    CardResources resources() const;
    // A description as the card's initialisation builds it for a K1.
    static DEVICE_DESCRIPTION dmaDescription();

    // XDMA registers: reads give the value set (power-on values of a good
    // IP otherwise); writes are recorded and stored.
    void set(uint32_t offset, uint32_t value);
    uint32_t value(uint32_t offset);
    std::vector<RegisterAccess> accesses();
    std::vector<RegisterAccess> writes();
    void clearAccesses();

private:
    class Xdma;
    class UserRam;
    std::unique_ptr<nthost::ConfigSpace> config_;
    std::unique_ptr<Xdma> xdma_;
    std::unique_ptr<UserRam> user_;
    std::unique_ptr<nthost::BusDevice> bus_;
    uint64_t base_ = 0;
};

}  // namespace rig
