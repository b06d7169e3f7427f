#include "flash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "card_log.h"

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

// Makes a rename in the folder of `path` durable.
void syncFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

Flash::Flash(const std::string& path, uint32_t bytes, const FactoryData& factory, const CardLog& log)
    : log_(log), data_(std::max<uint32_t>(bytes, reg::kFlashMinimumBytes) / kPageBytes * size_t(kPageBytes), reg::kFlashErased)
{
    const FileState state = path.empty() ? FileState::Refused : openExisting(path);
    if (state == FileState::Opened)
        return;
    // The factory programs the production page: bytes 0-4 the serial number
    // (big-endian), 5 and 6 the production bytes. The start-up configuration
    // page and everything else leave the factory erased.
    uint8_t* p = data_.data() + size_t(kProductionPage) * kPageBytes;
    for (int i = 0; i < 5; ++i)
        p[i] = uint8_t(factory.serialNumber >> (8 * (4 - i)));
    p[5] = factory.byteA;
    p[6] = factory.byteB;
    if (state == FileState::Missing)
        createFile(path);
}

// Opened: the file had content, now in the flash. Missing (or empty): a
// fresh file is to be made. Refused: a symbolic link or an unusable file; the
// flash stays in memory.
Flash::FileState Flash::openExisting(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            log_.hostError("flash file %s is a symbolic link: refused, the flash is kept in memory", path.c_str());
        else if (error != ENOENT)
            log_.hostError("flash file %s cannot be opened (%s): the flash is kept in memory", path.c_str(),
                           std::strerror(error));
        return error == ENOENT ? FileState::Missing : FileState::Refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) {
        ::close(fd);  // an empty file: made again complete
        return FileState::Missing;
    }
    readAll(fd, data_.data(), data_.size());
    fd_ = fd;
    return FileState::Opened;
}

// Writes the whole flash under a temporary name (replacing one a killed
// process left), syncs it and renames it into place.
void Flash::createFile(const std::string& path)
{
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        log_.hostError("flash file %s cannot be created (%s): the flash is kept in memory", temporary.c_str(),
                       std::strerror(errno));
        return;
    }
    if (!writeAll(fd, data_.data(), data_.size(), 0) || ::fsync(fd) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        log_.hostError("flash file %s cannot be written (%s): the flash is kept in memory", path.c_str(),
                       std::strerror(errno));
        ::close(fd);
        ::unlink(temporary.c_str());
        return;
    }
    syncFolder(path);
    fd_ = fd;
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
    std::memset(p + kept, reg::kFlashErased, kPageBytes - kept);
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
        log_.hostError("flash page 0x%x cannot be written to its file", n);
}

}  // namespace sim
