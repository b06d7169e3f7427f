#include "flash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/registers.h"
#include "wdm.h"

namespace sim {
namespace {

bool readAll(int fd, uint8_t* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, off_t(done));
        if (n <= 0)
            return n == 0;  // a short file: the rest stays erased
        done += size_t(n);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* bytes, size_t length, off_t at)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, bytes + done, length - done, at + off_t(done));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

Flash::Flash(const std::string& path, uint32_t bytes, const FactoryData& factory)
    : data_(std::max<uint32_t>(bytes, kMinimumBytes) / kPageBytes * size_t(kPageBytes), 0xFF)
{
    bool fresh = true;
    if (!path.empty()) {
        struct stat st {};
        fresh = ::stat(path.c_str(), &st) != 0 || st.st_size == 0;  // no file yet, or an empty one
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            DbgPrint("[sim] flash file %s cannot be opened: the flash is kept in memory\n", path.c_str());
        else if (!fresh)
            readAll(fd_, data_.data(), data_.size());
    }
    if (fresh) {
        // The factory programs the production page: bytes 0-4 the serial
        // number (big-endian), 5 and 6 the production bytes. The start-up
        // configuration page and everything else leave the factory erased.
        uint8_t* p = data_.data() + size_t(kProductionPage) * kPageBytes;
        for (int i = 0; i < 5; ++i)
            p[i] = uint8_t(factory.serialNumber >> (8 * (4 - i)));
        p[5] = factory.byteA;
        p[6] = factory.byteB;
        if (fd_ >= 0 && !writeAll(fd_, data_.data(), data_.size(), 0))
            DbgPrint("[sim] flash file %s cannot be written\n", path.c_str());
    }
}

Flash::~Flash()
{
    if (fd_ >= 0)
        ::close(fd_);
}

uint32_t Flash::writePage(uint32_t n, const uint8_t* bytes)
{
    bool hit = fault_.kind != FlashFault::Kind::None && (fault_.page < 0 || uint32_t(fault_.page) == n);
    if (!hit) {
        program(n, bytes);
        return 0;
    }
    FlashFault fault = fault_;
    if (fault_.count > 0 && --fault_.count == 0)
        fault_.kind = FlashFault::Kind::None;
    const uint32_t failure = fault.failureCode ? fault.failureCode : reg::kFailFlashWrite;
    if (fault.kind == FlashFault::Kind::Fail)
        return failure;
    // A tear: the page was erased and programming stopped part-way.
    uint8_t* p = data_.data() + size_t(n) * kPageBytes;
    uint32_t kept = std::min(fault.tornBytes, kPageBytes);
    std::memcpy(p, bytes, kept);
    std::memset(p + kept, 0xFF, kPageBytes - kept);
    persist(n);
    return fault.reportTear ? failure : 0;
}

void Flash::program(uint32_t n, const uint8_t* bytes)
{
    std::memcpy(data_.data() + size_t(n) * kPageBytes, bytes, kPageBytes);
    persist(n);
}

void Flash::persist(uint32_t n)
{
    if (fd_ >= 0 && !writeAll(fd_, page(n), kPageBytes, off_t(n) * kPageBytes))
        DbgPrint("[sim] flash page 0x%x cannot be written to its file\n", n);
}

}  // namespace sim
