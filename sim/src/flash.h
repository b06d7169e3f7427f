// The card's flash: 4 KB pages kept in memory and, when the card has a flash
// file, written through to it page by page so that a later card object on the
// same file finds them again. A fresh flash is erased (0xFF) except for the
// factory production page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/world.h"

namespace sim {

constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kProductionPage = 0x628;
constexpr uint32_t kMinimumBytes = 8u << 20;

struct FactoryData {
    uint64_t serialNumber = 0;
    uint8_t byteA = 0;
    uint8_t byteB = 0;
};

class Flash {
public:
    // Opens (or creates) the file; an empty path keeps the flash in memory.
    // The flash has at least 8 MB.
    Flash(const std::string& path, uint32_t bytes, const FactoryData& factory);
    ~Flash();
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    uint32_t pageCount() const { return uint32_t(data_.size() / kPageBytes); }
    const uint8_t* page(uint32_t n) const { return data_.data() + size_t(n) * kPageBytes; }

    // Programs one page, applying an armed fault. Returns 0 on success or the
    // failure code the microcontroller reports.
    uint32_t writePage(uint32_t n, const uint8_t* bytes);
    // Programs a page with no fault (the factory programmer of tests).
    void program(uint32_t n, const uint8_t* bytes);
    void setFault(const FlashFault& fault) { fault_ = fault; }

private:
    void persist(uint32_t n);

    std::vector<uint8_t> data_;
    int fd_ = -1;
    FlashFault fault_;
};

}  // namespace sim
