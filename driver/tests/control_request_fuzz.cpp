// Fuzz target: control request frames through the driver's dispatch, to a
// card on the kernel layer over a simulated card, as the card rig builds
// one. Each input starts a fresh card and sends up to eight requests.
//
// Input (little-endian):
//   0  u16  input buffer length of every request (at most 4096)
//   2  u16  output buffer length of every request (at most 4096)
//   4  u16  size of the requester's writable buffer (at most 8192)
//   6  u8   request count (1 to 8); bit 7: the 64-channel card, not a K1
//   7  u8   reserved
//   8  32-byte requests, then the initial bytes of the writable buffer.
//
// The requester's memory is a small address space of its own: the writable
// buffer at kWritableBase, a read-only page at kReadOnlyBase, nothing else.
// Every other pointer a request carries is a bad pointer and must come back
// as a failure status. The target stops (traps) when the driver breaks a
// rule of the control request:
//   - a short buffer runs; a success without the 512-byte reply or a failure
//     with one; a successful reply whose bytes 0 to 7 are not zero;
//   - a successful flash transfer or indicator read whose range is not
//     memory the requester has, with the access the command needs;
//   - a protected flash page changes before a command 25 with the guard
//     value (the configuration page only through command 40).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "card_rig.h"
#include "nthost/user.h"

using namespace rig;
using namespace ostrel;

namespace {

constexpr uint64_t kWritableBase = 0x10000;
constexpr uint64_t kReadOnlyBase = 0x40000;
constexpr size_t kReadOnlyBytes = 4096;
constexpr size_t kMaxWritableBytes = 8192;
constexpr size_t kMaxFrameBuffer = 4096;
constexpr size_t kHeaderBytes = 8;
constexpr unsigned kMaxRequests = 8;

#define FUZZ_CHECK(condition) \
    do {                      \
        if (!(condition))     \
            __builtin_trap(); \
    } while (0)

// The requesting program's memory.
class RequesterMemory : public nthost::user::Memory {
public:
    RequesterMemory(const uint8_t* initial, size_t initialBytes, size_t writableBytes)
        : writable_(writableBytes, 0), readOnly_(kReadOnlyBytes)
    {
        for (size_t i = 0; i < writableBytes && initialBytes; ++i)
            writable_[i] = initial[i % initialBytes];
        for (size_t i = 0; i < kReadOnlyBytes; ++i)
            readOnly_[i] = uint8_t(0x5C ^ i);
    }

    bool read(uint64_t address, void* destination, size_t length) override
    {
        if (const uint8_t* p = find(address, length, false)) {
            std::memcpy(destination, p, length);
            return true;
        }
        return length == 0;
    }
    bool write(uint64_t address, const void* source, size_t length) override
    {
        if (uint8_t* p = const_cast<uint8_t*>(find(address, length, true))) {
            std::memcpy(p, source, length);
            return true;
        }
        return length == 0;
    }

    // True when [address, address + length) is memory of the requester with
    // the access asked for.
    bool holds(uint64_t address, uint64_t length, bool forWriting) const
    {
        return length == 0 || find(address, length, forWriting) != nullptr;
    }

private:
    const uint8_t* find(uint64_t address, uint64_t length, bool forWriting) const
    {
        if (const uint8_t* p = inside(writable_, kWritableBase, address, length))
            return p;
        return forWriting ? nullptr : inside(readOnly_, kReadOnlyBase, address, length);
    }
    static const uint8_t* inside(const std::vector<uint8_t>& area, uint64_t base, uint64_t address, uint64_t length)
    {
        if (area.empty() || address < base || address - base > area.size() || length > area.size() - (address - base))
            return nullptr;
        return area.data() + (address - base);
    }

    std::vector<uint8_t> writable_;
    std::vector<uint8_t> readOnly_;
};

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct ProtectedPages {
    std::vector<uint8_t> low, firmwareEdge, config, production, last;
};

ProtectedPages protectedPages(CardRig& card)
{
    auto page = [&](uint32_t address) { return card.sim().flashPage(address / kFlashPageSize); };
    return {page(0), page(kFirmwareAreaStart - kFlashPageSize), page(kStartupConfigPage), page(kProductionPage),
            page(kFlashSize - kFlashPageSize)};
}

// The requester memory a successful command must have had.
void checkPointerUse(const CommandRequest& request, const RequesterMemory& memory)
{
    switch (request.command) {
    case CmdWriteFlash:
        FUZZ_CHECK(memory.holds(request.buffer, request.arg1, false));
        break;
    case CmdReadFlash:
        FUZZ_CHECK(memory.holds(request.buffer, request.arg1, true));
        break;
    case CmdGetChannelIndicators:
        FUZZ_CHECK(memory.holds(request.arg2, uint64_t(request.arg0) * kIndicatorRecordSize, true));
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderBytes + kRequestFrameSize)
        return 0;
    const ULONG inLength = le16(data) % (kMaxFrameBuffer + 1);
    const ULONG outLength = le16(data + 2) % (kMaxFrameBuffer + 1);
    const size_t writableBytes = le16(data + 4) % (kMaxWritableBytes + 1);
    const bool madi = data[6] & 0x80;
    unsigned requests = (data[6] & 0x7F) % kMaxRequests + 1;
    if (requests > (size - kHeaderBytes) / kRequestFrameSize)
        requests = unsigned((size - kHeaderBytes) / kRequestFrameSize);
    const uint8_t* frames = data + kHeaderBytes;
    const uint8_t* initial = frames + requests * kRequestFrameSize;
    RequesterMemory memory(initial, size_t(data + size - initial), writableBytes);

    LayerScope layer;
    CardRig card{madi ? madiConfig() : k1Config()};
    if (!NT_SUCCESS(card.start()))
        __builtin_trap();  // the simulated card always starts
    nthost::user::Scope requester(&memory, nullptr, nullptr);

    bool keyed = false;
    for (unsigned i = 0; i < requests; ++i) {
        CommandRequest request;
        std::memcpy(&request, frames + i * kRequestFrameSize, sizeof request);
        const ProtectedPages before = keyed ? ProtectedPages{} : protectedPages(card);

        Reply reply = card.send(request, inLength, outLength);

        if (inLength < kRequestFrameSize || outLength < kReplyFrameSize) {
            FUZZ_CHECK(reply.status == STATUS_BUFFER_TOO_SMALL);
            FUZZ_CHECK(reply.information == 0);
            continue;
        }
        if (NT_SUCCESS(reply.status)) {
            FUZZ_CHECK(reply.information == kReplyFrameSize);
            for (size_t b = 0; b < kReplyPayloadOffset; ++b)
                FUZZ_CHECK(reply.bytes[b] == 0);
            checkPointerUse(request, memory);
        } else {
            FUZZ_CHECK(reply.information == 0);
        }
        if (!keyed) {
            const ProtectedPages after = protectedPages(card);
            FUZZ_CHECK(after.low == before.low && after.firmwareEdge == before.firmwareEdge &&
                       after.production == before.production && after.last == before.last);
            FUZZ_CHECK(after.config == before.config || request.command == CmdResetStartupConfig);
        }
        if (request.command == CmdSetFlashWriteKey && request.arg0 == kTestGuard)
            keyed = true;
    }
    return 0;
}
