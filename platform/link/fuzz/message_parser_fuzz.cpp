// The socket message parser against arbitrary received bytes: the first
// byte sets the size of the pieces the bytes arrive in, the rest is the
// stream. Every complete message is read as its type's payload is read, and
// must give back exactly the bytes it was parsed from.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "machinelink/messages.h"

using namespace machinelink;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads a payload the way its receiver does (the sanitizers watch).
void readPayload(Type type, const std::vector<uint8_t>& payload)
{
    Reader r(payload);
    switch (type) {
    case Type::EnumerateReply:
        for (uint32_t n = r.u32(), i = 0; r.ok() && i < n; ++i) {
            r.str();
            r.str();
            r.str();
            for (uint32_t k = r.u32(), j = 0; r.ok() && j < k; ++j) {
                uint8_t guid[16];
                r.raw(guid, sizeof guid);
                r.str();
            }
        }
        break;
    case Type::CreateRequest: r.str(); r.u32(); break;
    case Type::CreateReply: r.u32(); r.u64(); break;
    case Type::CloseRequest: r.u64(); break;
    case Type::IoctlRequest: r.u64(); r.u32(); r.u32(); r.bytes(); break;
    case Type::IoctlReply: r.u32(); r.u64(); r.bytes(); break;
    case Type::MemReadRequest: r.u64(); r.u32(); break;
    case Type::MemReadReply: r.u32(); r.bytes(); break;
    case Type::MemWriteRequest: r.u64(); r.bytes(); break;
    case Type::ControlRequest: r.str(); break;
    case Type::ControlReply: r.u32(); r.str(); break;
    case Type::Refused: r.str(); break;
    case Type::PinCreateRequest: r.u64(); r.u32(); r.bytes(); break;
    case Type::NeitherIoctlRequest: r.u64(); r.u32(); r.u64(); r.u32(); r.u64(); r.u32(); break;
    case Type::EventShareRequest: r.u64(); break;
    case Type::EventShareReply: r.u32(); r.u64(); break;
    case Type::EventCloseRequest: r.u64(); break;
    case Type::MapRequest: r.u64(); break;
    case Type::MapReply: r.u64(); break;
    case Type::UnmapRequest: r.u64(); r.u64(); break;
    case Type::UnmapReply: r.u32(); break;
    default: r.u32(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = size_t(data[0] % 32) + 1;
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    MessageParser parser;
    const uint8_t* messageStart = p;
    while (left > 0) {
        size_t wanted = parser.wanted();
        check(wanted > 0);
        size_t offered = std::min(piece, left);
        size_t taken = parser.feed(p, offered);
        check(taken <= wanted && taken <= offered);
        p += taken;
        left -= taken;
        if (parser.state() == MessageParser::State::Bad)
            break;
        if (parser.state() != MessageParser::State::Complete)
            continue;
        const Header& h = parser.header();
        check(knownType(uint32_t(h.type)) && h.length <= kMaxPayload && parser.payload().size() == h.length);
        // The message is the bytes it came from.
        check(size_t(p - messageStart) == kHeaderSize + h.length);
        uint32_t type = uint32_t(h.type);
        check(std::memcmp(messageStart, &type, 4) == 0 && std::memcmp(messageStart + 4, &h.length, 4) == 0 &&
              std::memcmp(messageStart + 8, &h.requestId, 8) == 0);
        check(h.length == 0 || std::memcmp(messageStart + kHeaderSize, parser.payload().data(), h.length) == 0);
        readPayload(h.type, parser.payload());
        parser.reset();
        messageStart = p;
    }
    return 0;
}
