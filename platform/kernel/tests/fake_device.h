// A tiny bus device for the layer's tests: a config space and one register
// window whose accesses are recorded.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "nthost/device.h"

class FakeConfig : public nthost::ConfigSpace {
public:
    uint8_t bytes[256] = {};
    // Reads stop at the end of the 256 bytes: offset 0xF0 with length 64 copies 16, and offset 256
    // returns 0. The offset check also keeps the subtraction below it from wrapping.
    uint32_t readConfig(uint32_t offset, void* buffer, uint32_t length) override
    {
        if (offset >= sizeof bytes)
            return 0;
        uint32_t n = std::min<uint32_t>(length, sizeof bytes - offset);
        std::memcpy(buffer, bytes + offset, n);
        return n;
    }
};

class FakeRegisters : public nthost::DeviceMemory {
public:
    std::mutex lock;
    std::vector<std::pair<uint64_t, uint32_t>> writes;
    // The value carries its own offset, so a read at 0x10 gives 0xA5000010 whatever was written
    // there.
    uint32_t read32(uint64_t offset) override { return 0xA5000000u | uint32_t(offset); }
    void write32(uint64_t offset, uint32_t value) override
    {
        std::lock_guard<std::mutex> g(lock);
        writes.emplace_back(offset, value);
    }
};

// The pointer is stored as it is, so the FakeConfig has to outlive the use of the result.
inline nthost::BusDeviceConfig fakeDeviceConfig(FakeConfig* config, uint32_t messages = 1)
{
    nthost::BusDeviceConfig c;
    c.config = config;
    c.busNumber = 3;
    c.uiNumber = 7;
    c.deviceNumber = 2;
    c.bars = {{0xF0000000ull, 0x1000}};
    c.messageCount = messages;
    return c;
}
