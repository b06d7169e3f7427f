// The card's PCI configuration space (256 bytes): type 0 header with the two
// memory BARs, an MSI capability and a PCI Express capability whose device
// control fields match the negotiated payload and read-request sizes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "nthost/device.h"
#include "sim/card.h"
#include "sim/registers.h"

namespace sim {

class ConfigSpace final : public nthost::ConfigSpace {
public:
    ConfigSpace(const CardConfig& config, const std::atomic<bool>& removed);

    // The BARs' addresses, once the bus has assigned them.
    void setBars(uint32_t bar0, uint32_t bar1);
    uint32_t readConfig(uint32_t offset, void* buffer, uint32_t length) override;

private:
    std::array<uint8_t, reg::kConfigSpaceBytes> bytes_{};
    const std::atomic<bool>& removed_;
};

}  // namespace sim
