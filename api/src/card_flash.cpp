// Flash transfers of a card: the firmware image and the production data.
#include <cstdio>
#include <cstring>
#include <memory>

#include "card_query.h"
#include "firmware_file.h"
#include "quillane/card.h"

namespace Ostrel {

using namespace Enum;
using detail::CommandReply;
using detail::CommandRequest;

namespace {

constexpr uint32_t kFirmwareBase = 0x400000;
constexpr uint32_t kProductionArea = 0x628000;
constexpr size_t kChunkBytes = 4096;
constexpr uint32_t kProdDataBytes = 7;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One flash transfer (command 5 or 6); `moved` is the byte count the
// driver reports, 0 when the request failed.
bool transfer(HANDLE device, uint32_t command, uint32_t address, void* data, uint32_t length, uint32_t& moved)
{
    CommandRequest request = detail::makeRequest(command, address, length);
    request.buffer = uint64_t(uintptr_t(data));
    CommandReply reply;
    bool ok = detail::sendCommand(device, request, reply);
    moved = reply.u32(12);
    return ok;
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

    std::rewind(file.get());
    auto chunk = std::make_unique<uint8_t[]>(kChunkBytes);
    auto check = std::make_unique<uint8_t[]>(kChunkBytes);
    uint32_t offset = 0;
    // The loop ends at the first read that finds no more data, so a file
    // whose size is a multiple of the chunk size sends no empty chunk.
    for (;;) {
        size_t n = std::fread(chunk.get(), 1, kChunkBytes, file.get());
        if (std::ferror(file.get()))
            return FirmwareTransferFailed;
        if (n == 0)
            return Success;
        uint32_t moved = 0;
        if (!transfer(handle_, detail::CmdWriteFlash, kFirmwareBase + offset, chunk.get(), uint32_t(n), moved))
            return offset == 0 && moved == 0 ? FlashLocked : FirmwareTransferFailed;
        if (moved != n)
            return FirmwareTransferFailed;
        std::memset(check.get(), 0, kChunkBytes);
        if (!transfer(handle_, detail::CmdReadFlash, kFirmwareBase + offset, check.get(), uint32_t(n), moved) ||
            moved != n)
            return FirmwareTransferFailed;
        if (std::memcmp(chunk.get(), check.get(), n) != 0)
            return FirmwareTransferFailed;
        offset += uint32_t(n);
    }
}

OstrelErrorCode_ Card::updateProdData(prodData_ p)
{
    if (detail::query(handle_, detail::CmdSetFlashWriteKey, p.key) != Success)
        return ProdDataUpdateFailed;

    uint8_t data[kProdDataBytes] = {
        uint8_t(p.serialNumber >> 32), uint8_t(p.serialNumber >> 24), uint8_t(p.serialNumber >> 16),
        uint8_t(p.serialNumber >> 8),  uint8_t(p.serialNumber),       p.dataA,
        p.dataB,
    };
    uint32_t moved = 0;
    if (!transfer(handle_, detail::CmdWriteFlash, kProductionArea, data, kProdDataBytes, moved) ||
        moved != kProdDataBytes)
        return ProdDataUpdateFailed;

    uint8_t back[kProdDataBytes] = {};
    if (!transfer(handle_, detail::CmdReadFlash, kProductionArea, back, kProdDataBytes, moved))
        return FirmwareTransferFailed;
    if (moved != kProdDataBytes || std::memcmp(data, back, kProdDataBytes) != 0)
        return ProdDataUpdateFailed;
    return Success;
}

}  // namespace Ostrel
