/*
 * Builds the PCI configuration space once, in the constructor, and serves later reads from that
 * byte array. Identity, payload and read-request fields come from CardConfig, the rest from
 * register constants. setBars() fills in the two BAR addresses afterwards; until it runs they read
 * 0. The removed flag is held by reference and looked at when a read is answered, so it must
 * outlive this object.
 */
#include "config_space.h"

#include <algorithm>
#include <cstring>

#include "le_bytes.h"
#include "sim/registers.h"

namespace sim {

ConfigSpace::ConfigSpace(const CardConfig& c, const std::atomic<bool>& removed)
    : removed_(removed)
{
    using namespace reg;
    uint8_t* b = bytes_.data();
    put16(b + kPciVendor, c.vendorId);
    put16(b + kPciDevice, c.deviceId);
    put16(b + kPciCommand, kPciCommandValue);
    put16(b + kPciStatus, kPciStatusValue);
    b[kPciRevision] = c.revisionId;
    b[kPciClass] = uint8_t(kPciClassAudio);
    b[kPciClass + 1] = uint8_t(kPciClassAudio >> 8);
    b[kPciClass + 2] = uint8_t(kPciClassAudio >> 16);
    // kPciBar0, kPciBar1: 32-bit, non-prefetchable memory BARs (setBars)
    put16(b + kPciSubsystemVendor, c.subsystemVendorId);
    // The bits in kSubsystemModelBits belong to the model code; the same bits of
    // subsystemExtraBits are masked off so they cannot alter it.
    put16(b + kPciSubsystem, uint16_t((c.modelCode << kSubsystemModelShift & kSubsystemModelBits) |
                                      (c.subsystemExtraBits & ~kSubsystemModelBits)));
    // Starts the capability chain: this points to MSI, MSI points to PCI Express, and a next
    // pointer of 0 ends it.
    b[kPciCapabilities] = kMsiCapability;
    b[kPciInterruptLine] = kPciInterruptLineValue;
    b[kPciInterruptPin] = kPciInterruptPinA;
    b[kPciMinGrant] = 0;    // none on PCI Express
    b[kPciMaxLatency] = 0;  // none on PCI Express

    b[kMsiCapability] = kMsiCapabilityId;
    b[kMsiCapability + 1] = kPcieCapability;  // next capability
    put16(b + kMsiCapability + 2, kMsiControlValue);

    b[kPcieCapability] = kPcieCapabilityId;
    b[kPcieCapability + 1] = 0;  // last capability
    put16(b + kPcieCapability + 2, kPcieCapabilitiesValue);
    put32(b + kPcieCapability + 4, kPcieDeviceCapabilitiesValue);
    put16(b + kPcieCapability + kPcieDeviceControl,
          uint16_t((c.payloadCode & 7) << kPciePayloadShift | (c.readRequestCode & 7) << kPcieReadRequestShift));
    put16(b + kPcieCapability + kPcieLinkStatus, kPcieLinkStatusValue);
}

void ConfigSpace::setBars(uint32_t bar0, uint32_t bar1)
{
    put32(bytes_.data() + reg::kPciBar0, bar0);
    put32(bytes_.data() + reg::kPciBar1, bar1);
}

uint32_t ConfigSpace::readConfig(uint32_t offset, void* buffer, uint32_t length)
{
    // Must come before the subtraction, which would wrap for a larger offset. A read across the
    // end is cut short: offset 0xFC with length 8 gives 4 bytes.
    if (offset >= bytes_.size())
        return 0;
    uint32_t n = std::min<uint32_t>(length, uint32_t(bytes_.size()) - offset);
    if (removed_.load())
        std::memset(buffer, 0xFF, n);  // a removed device answers all ones
    else
        std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
}

}  // namespace sim
