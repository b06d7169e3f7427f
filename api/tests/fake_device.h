// A simulated card device behind the library's device-control call: it
// answers the driver's commands from plain fields, logs every request and
// fails the commands a test names. Its handle is the FakeCard's address.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "command.h"
#include "levels.h"

namespace quillane_test {

struct FakeCard {
    static constexpr uint32_t kGuard = 0x0BADC0DE;

    // identity
    uint16_t vendorId = 0x10EE, deviceId = 0x7021, subVendorId = 0x1D5A, subSystemId = 2 << 5;  // a K1
    uint64_t serial = 1234567;
    uint32_t gpiAmount = 2, gpoAmount = 2;
    uint32_t options = 1;
    uint32_t hwUnits[7] = {0xD1, 0xC2, 0xB3, 0xA4, 0x95, 0x86, 231};
    bool factoryBoot = false;
    uint32_t busNumber = 3;
    // clock
    uint32_t rate = 48000, lockedRate = 0, latency = 16;
    uint32_t currentClock = 3;
    std::array<bool, 4> available{false, false, false, true};
    std::array<bool, 4> locked{false, false, false, true};
    std::array<uint32_t, 4> frequency{0, 0, 0, 48000};
    std::array<uint8_t, 3> priorities{0, 1, 3};
    bool asrc = false;
    bool streamOpen = false;  // refuses rate locks
    // I/O
    std::array<uint32_t, 2> gpi{0, 0}, gpo{0, 0};
    uint32_t clipThreshold = 0x7FFFFFFF;
    std::vector<Ostrel::detail::IndicatorRecord> meters = std::vector<Ostrel::detail::IndicatorRecord>(16);
    uint32_t elapsed = 4800;
    // flash: erased pages read 0xFF
    std::map<uint32_t, std::array<uint8_t, ostrel::kFlashPageSize>> pages;
    uint32_t key = 0;
    bool flashLocked = false;      // every flash write fails (busy)
    int failWriteAtChunk = -1;     // the n-th write (0-based) fails
    uint32_t shortBy = 0;          // writes report this many bytes fewer
    bool corruptReads = false;     // reads flip the first byte
    int writes = 0;

    // every request as sent, in order
    std::vector<Ostrel::detail::CommandRequest> log;
    std::set<uint32_t> failing;  // command codes that fail
    bool removed = false;        // every request fails as on a removed device

    std::mutex lock;  // the event thread and the test share the card
    std::condition_variable requested;  // signalled on every request

    void* handle() { return this; }
    std::vector<uint32_t> commands();  // the logged command codes
    void clearLog();
    void setGpi(unsigned i, uint32_t v);
    size_t count(uint32_t command);
    // Waits until `total` requests of `command` have come in all; false
    // after 10 s.
    bool waitForRequests(uint32_t command, size_t total);

    uint8_t flashByte(uint32_t address) const;
    void setFlash(uint32_t address, const uint8_t* data, size_t n);
};

// Puts the simulated device in place for its lifetime.
class FakeDeviceScope {
public:
    FakeDeviceScope();
    ~FakeDeviceScope();
};

}  // namespace quillane_test
