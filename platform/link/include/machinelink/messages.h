// The messages between programs and ostrel-machine, as bytes.
//
// Every message is a 16-byte header {u32 type, u32 length, u64 request id}
// followed by `length` payload bytes, all little-endian. A payload is built
// with Writer and read with Reader, whose every read checks the remaining
// length; MessageParser turns received bytes into whole messages. Nothing
// here touches a socket (see link.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace machinelink {

constexpr uint32_t kMaxPayload = 1u << 20;  // larger messages are hostile
constexpr size_t kHeaderSize = 16;

enum class Type : uint32_t {
    EnumerateRequest = 1,  // (none)
    EnumerateReply = 2,    // u32 count, then per device: str instanceId, str service,
                           //   str description (UTF-8, the device's SPDRP_DEVICEDESC; may be empty),
                           //   u32 interfaces, per interface: 16 bytes class GUID, str path
    CreateRequest = 3,     // str path, u32 desiredAccess
    CreateReply = 4,       // u32 status, u64 handle
    CloseRequest = 5,      // u64 handle
    CloseReply = 6,        // u32 status
    IoctlRequest = 7,      // u64 handle, u32 code, u32 outputLength, bytes input
    IoctlReply = 8,        // u32 status, u64 information, bytes output
    MemReadRequest = 9,    // machine -> program: u64 address, u32 length
    MemReadReply = 10,     // u32 ok, bytes data (length bytes when ok)
    MemWriteRequest = 11,  // machine -> program: u64 address, bytes data
    MemWriteReply = 12,    // u32 ok
    ControlRequest = 13,   // str command line of the machine's control interface
    ControlReply = 14,     // u32 ok, str text
    Refused = 15,          // machine -> program, request id 0: str reason; the
                           //   machine then closes the connection
    PinCreateRequest = 16,  // u64 filter handle, u32 desiredAccess, bytes KSPIN_CONNECT + data
                            //   format; answered with a CreateReply
    NeitherIoctlRequest = 17,  // u64 handle, u32 code, u64 input address, u32 input length,
                               //   u64 output address, u32 output length: a METHOD_NEITHER
                               //   device control whose buffers stay in the program's memory
                               //   (the machine reads and writes them with MemRead/MemWrite);
                               //   answered with an IoctlReply without output bytes
    // Sharing with the program (one descriptor rides with the message, SCM_RIGHTS):
    EventShareRequest = 18,  // program -> machine, an eventfd attached: u64 the program's event
                             //   HANDLE; the machine enters an event for it in the process's
                             //   handle table (the same HANDLE again: the same entry)
    EventShareReply = 19,    // u32 status, u64 the handle the driver resolves
    EventCloseRequest = 20,  // u64 the program's event HANDLE; answered with a CloseReply
    MapRequest = 21,         // machine -> program, a memfd attached: u64 length (whole pages);
                             //   the program maps it shared, read-write
    MapReply = 22,           // u64 the address of the program's mapping, 0 when not mapped
    UnmapRequest = 23,       // machine -> program: u64 address, u64 length of a mapping it made
    UnmapReply = 24,         // u32 ok
    NeitherIoctlCopyRequest = 25,  // the fields of a NeitherIoctlRequest, then u32 flags
                                   //   (kCopyWritable), bytes property, bytes value: copies of
                                   //   the buffers the program read (exactly input length and
                                   //   output length bytes, each at most kNeitherCopyMax). The
                                   //   driver's reads of them are served from the copies, its
                                   //   writes of a writable value copy land in it; anything
                                   //   else goes through MemRead/MemWrite. Answered with an
                                   //   IoctlReply whose bytes are the value copy when the driver
                                   //   wrote it (output length bytes), else none
    SchedulingRequest = 26,  // u32 the real-time priority of the program's thread, 0 for an
                             //   ordinary one: the machine serves the connection at it (on the
                             //   platform a device control runs in its caller's thread);
                             //   answered with a SchedulingReply
    SchedulingReply = 27,    // u32 status
};

// The largest buffer a NeitherIoctlCopyRequest copies (property or value);
// larger ones travel as addresses only.
constexpr uint32_t kNeitherCopyMax = 4096;
// NeitherIoctlCopyRequest flags: the program wrote its value buffer (with
// the bytes it holds), so the driver's writes of it may land in the copy.
constexpr uint32_t kCopyWritable = 1;

// The types that carry exactly one descriptor; every other type carries none.
bool carriesDescriptor(Type type);

bool knownType(uint32_t type);

struct Header {
    Type type;
    uint32_t length;
    uint64_t requestId;
};

// Builds a payload.
class Writer {
public:
    Writer& u32(uint32_t v) { return raw(&v, 4); }
    Writer& u64(uint64_t v) { return raw(&v, 8); }
    Writer& str(const std::string& s)
    {
        u32(uint32_t(s.size()));
        return raw(s.data(), s.size());
    }
    Writer& bytes(const void* p, size_t n)
    {
        u32(uint32_t(n));
        return raw(p, n);
    }
    Writer& raw(const void* p, size_t n)
    {
        // Grown and copied rather than inserted: GCC 12 takes an insert into
        // an empty vector for an overflow (-Wstringop-overflow).
        if (n) {
            size_t at = data_.size();
            data_.resize(at + n);
            std::memcpy(data_.data() + at, p, n);
        }
        return *this;
    }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

// Reads a payload; any read past its end marks the reader failed and yields
// zeros, so a caller checks ok() once after its reads.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    explicit Reader(const std::vector<uint8_t>& v) : Reader(v.data(), v.size()) {}
    uint32_t u32() { uint32_t v = 0; take(&v, 4); return v; }
    uint64_t u64() { uint64_t v = 0; take(&v, 8); return v; }
    std::string str()
    {
        uint32_t n = u32();
        if (!ok_ || n > n_ - pos_) { ok_ = false; return {}; }
        std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
        return s;
    }
    std::vector<uint8_t> bytes()
    {
        uint32_t n = u32();
        if (!ok_ || n > n_ - pos_) { ok_ = false; return {}; }
        std::vector<uint8_t> v(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
        return v;
    }
    void raw(void* out, size_t n) { take(out, n); }
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ == n_; }

private:
    void take(void* out, size_t n)
    {
        if (!ok_ || n > n_ - pos_) {
            ok_ = false;
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, p_ + pos_, n);
        pos_ += n;
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// A METHOD_NEITHER device control as it travels: NeitherIoctlRequest (the
// addresses only) or NeitherIoctlCopyRequest (with the copies).
struct NeitherIoctl {
    uint64_t handle = 0;
    uint32_t code = 0;
    uint64_t input = 0;
    uint32_t inputLength = 0;
    uint64_t output = 0;
    uint32_t outputLength = 0;
    bool copied = false;  // property and value below came with it
    uint32_t flags = 0;
    std::vector<uint8_t> property, value;

    Type type() const { return copied ? Type::NeitherIoctlCopyRequest : Type::NeitherIoctlRequest; }
    std::vector<uint8_t> payload() const;
    // False when the payload does not parse, or its copies are not exactly
    // the lengths it names, or larger than kNeitherCopyMax, or a flag is
    // unknown, or the two ranges copied overlap or wrap around.
    bool parse(Type type, const std::vector<uint8_t>& payload);
    bool parse(Type type, Reader& payload);  // the payload's every byte
};

// Turns received bytes into one message at a time: first its header, then
// its payload. It never takes more than wanted() bytes at once (the rest of
// the header, or of the payload), so a caller reading a stream can ask for
// exactly that many and leave the next message's bytes unread. The payload
// grows with the bytes that arrived: a header announcing 1 MiB costs nothing
// until the bytes come.
class MessageParser {
public:
    enum class State { Header, Payload, Complete, Bad };

    // Takes up to wanted() of the n bytes; returns how many it took (0 once
    // complete or bad).
    size_t feed(const uint8_t* p, size_t n);
    // Bytes still needed for the current message (0 when complete or bad).
    size_t wanted() const;
    State state() const { return state_; }
    bool started() const { return state_ != State::Header || got_ > 0; }

    // The complete message (valid in State::Complete).
    const Header& header() const { return header_; }
    std::vector<uint8_t>& payload() { return payload_; }

    // Ready for the next message.
    void reset();

private:
    State state_ = State::Header;
    uint8_t raw_[kHeaderSize] = {};
    size_t got_ = 0;  // header bytes so far
    Header header_{};
    std::vector<uint8_t> payload_;
};

}  // namespace machinelink
