// The card's flash: 4 KB pages kept in memory and, when the card has a flash
// file, written through to it page by page so that a later card object on the
// same file finds them again. A fresh flash is erased (0xFF) except for the
// factory production page. A new flash file appears complete or not at all:
// it is written under a temporary name in the same folder, synced and renamed
// into place, so a process killed while creating it leaves no half file that
// a later start would take for a card with its production data erased. Flash
// files are opened without following a symbolic link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/registers.h"
#include "sim/world.h"

namespace sim {

class CardLog;

constexpr uint32_t kPageBytes = reg::kFlashPageBytes;
constexpr uint32_t kProductionPage = reg::kProductionPage;

struct FactoryData {
    uint64_t serialNumber = 0;
    uint8_t byteA = 0;
    uint8_t byteB = 0;
};

class Flash {
public:
    // Opens (or creates) the file; an empty path keeps the flash in memory,
    // and so does a file that cannot be used (logged as a host error). The
    // flash has at least 8 MB.
    Flash(const std::string& path, uint32_t bytes, const FactoryData& factory, const CardLog& log);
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
    enum class FileState { Opened, Missing, Refused };
    FileState openExisting(const std::string& path);
    void createFile(const std::string& path);
    void persist(uint32_t n);

    const CardLog& log_;
    std::vector<uint8_t> data_;
    int fd_ = -1;
    FlashFault fault_;
};

}  // namespace sim
