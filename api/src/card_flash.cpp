// Flash transfers of a card: the firmware image and the production data.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "card_query.h"
#include "firmware_file.h"
#include "quillane/card.h"

namespace Ostrel {

using namespace Enum;
using detail::CommandReply;
using detail::CommandRequest;

namespace {

constexpr uint32_t kChunkBytes = ostrel::kFlashPageSize;
constexpr uint32_t kProdDataBytes = 7;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One flash transfer (command 5 or 6); `moved` is the byte count the
// driver reports, 0 when the request failed.
bool transfer(HANDLE device, ostrel::CommandCode command, uint32_t address, void* data, uint32_t length,
              uint32_t& moved)
{
    CommandRequest request = detail::makeRequest(command, address, length);
    request.buffer = uint64_t(uintptr_t(data));
    CommandReply reply;
    bool ok = detail::sendCommand(device, request, reply);
    moved = reply.u32(12);
    return ok;
}

// Writes one chunk at `offset` in the firmware area and reads it back.
OstrelErrorCode_ writeAndVerify(HANDLE device, uint32_t offset, uint8_t* chunk, uint32_t n, uint8_t* check)
{
    const uint32_t address = ostrel::kFirmwareAreaStart + offset;
    uint32_t moved = 0;
    if (!transfer(device, ostrel::CmdWriteFlash, address, chunk, n, moved))
        return offset == 0 && moved == 0 ? FlashLocked : FirmwareTransferFailed;
    if (moved != n)
        return FirmwareTransferFailed;
    std::memset(check, 0, kChunkBytes);
    if (!transfer(device, ostrel::CmdReadFlash, address, check, n, moved) || moved != n)
        return FirmwareTransferFailed;
    return std::memcmp(chunk, check, n) == 0 ? Success : FirmwareTransferFailed;
}

}  // namespace

OstrelErrorCode_ Card::updateFirmware(const char* path)
{
    File file(path ? std::fopen(path, "rb") : nullptr);
    if (!file)
        return FileOpenFailed;

    // An empty file is refused when its size can be told; one whose size
    // cannot be told is left to the header read below.
    if (std::fseek(file.get(), 0, SEEK_END) == 0 && std::ftell(file.get()) == 0)
        return InvalidFirmwareFile;
    std::rewind(file.get());
    uint8_t header[detail::kBitstreamHeaderBytes];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return FirmwareTransferFailed;
    if (!detail::isBitstreamHeader(header))
        return InvalidFirmwareFile;

    // The whole image is read before the first write, so that an image
    // larger than the firmware area (it would run over the start-up
    // configuration page that follows it) or a file that cannot be read to
    // its end is refused with the flash untouched. One byte more than the
    // area is read to tell an image that fills it from a larger one.
    std::rewind(file.get());
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[ostrel::kFirmwareAreaSize + 1]);
    std::unique_ptr<uint8_t[]> check(new (std::nothrow) uint8_t[kChunkBytes]);
    if (!image || !check)
        return MemoryAllocationFailed;
    const size_t size = std::fread(image.get(), 1, ostrel::kFirmwareAreaSize + 1, file.get());
    if (std::ferror(file.get()))
        return FirmwareTransferFailed;
    if (size > ostrel::kFirmwareAreaSize)
        return InvalidFirmwareFile;

    // Whole chunks, then the rest: an image whose size is a multiple of the
    // chunk size sends no empty chunk.
    for (uint32_t offset = 0; offset < size; offset += kChunkBytes) {
        const uint32_t n = uint32_t(std::min<size_t>(kChunkBytes, size - offset));
        if (OstrelErrorCode_ r = writeAndVerify(handle_, offset, image.get() + offset, n, check.get()); r != Success)
            return r;
    }
    return Success;
}

OstrelErrorCode_ Card::updateProdData(prodData_ p)
{
    if (detail::query(handle_, ostrel::CmdSetFlashWriteKey, p.key) != Success)
        return ProdDataUpdateFailed;

    uint8_t data[kProdDataBytes] = {
        uint8_t(p.serialNumber >> 32), uint8_t(p.serialNumber >> 24), uint8_t(p.serialNumber >> 16),
        uint8_t(p.serialNumber >> 8),  uint8_t(p.serialNumber),       p.dataA,
        p.dataB,
    };
    uint32_t moved = 0;
    if (!transfer(handle_, ostrel::CmdWriteFlash, ostrel::kProductionPage, data, kProdDataBytes, moved) ||
        moved != kProdDataBytes)
        return ProdDataUpdateFailed;

    uint8_t back[kProdDataBytes] = {};
    if (!transfer(handle_, ostrel::CmdReadFlash, ostrel::kProductionPage, back, kProdDataBytes, moved))
        return FirmwareTransferFailed;
    if (moved != kProdDataBytes || std::memcmp(data, back, kProdDataBytes) != 0)
        return ProdDataUpdateFailed;
    return Success;
}

}  // namespace Ostrel
