#include "config_space.h"

#include <algorithm>
#include <cstring>

#include "le_bytes.h"

namespace sim {

ConfigSpace::ConfigSpace(const CardConfig& c, const std::atomic<bool>& removed)
    : removed_(removed)
{
    uint8_t* b = bytes_.data();
    put16(b + 0x00, c.vendorId);
    put16(b + 0x02, c.deviceId);
    put16(b + 0x04, 0x0006);  // command: memory space, bus master
    put16(b + 0x06, 0x0010);  // status: capability list
    b[0x08] = c.revisionId;
    b[0x09] = 0x00;           // class: multimedia audio controller
    b[0x0A] = 0x01;
    b[0x0B] = 0x04;
    // 0x10, 0x14: 32-bit, non-prefetchable memory BARs (setBars)
    put16(b + 0x2C, c.subsystemVendorId);
    put16(b + 0x2E, uint16_t((c.modelCode & 7) << 5 | (c.subsystemExtraBits & ~0xE0)));
    b[0x34] = 0x40;           // capabilities
    b[0x3C] = 0x0B;           // interrupt line
    b[0x3D] = 0x01;           // interrupt pin INTA
    b[0x3E] = 0x00;           // minimum grant: none on PCI Express
    b[0x3F] = 0x00;           // maximum latency: none on PCI Express

    // MSI: one message, 64-bit address, enabled by the system.
    b[0x40] = 0x05;
    b[0x41] = 0x60;
    put16(b + 0x42, 0x0081);

    // PCI Express endpoint, version 2: 512-byte payload supported, device
    // control with the negotiated sizes, link 5 GT/s x1.
    b[0x60] = 0x10;
    b[0x61] = 0x00;
    put16(b + 0x62, 0x0002);
    put32(b + 0x64, 0x00000002);
    put16(b + 0x68, uint16_t((c.payloadCode & 7) << 5 | (c.readRequestCode & 7) << 12));
    put16(b + 0x72, 0x0012);
}

void ConfigSpace::setBars(uint32_t bar0, uint32_t bar1)
{
    put32(bytes_.data() + 0x10, bar0);
    put32(bytes_.data() + 0x14, bar1);
}

uint32_t ConfigSpace::readConfig(uint32_t offset, void* buffer, uint32_t length)
{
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
