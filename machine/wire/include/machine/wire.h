// The messages between programs and ostrel-machine on its local socket.
//
// Every message is a 16-byte header {u32 type, u32 length, u64 request id}
// followed by `length` payload bytes, all little-endian. A payload is read
// with Reader, whose every read checks the remaining length; a message
// whose header or payload does not parse closes the connection.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace machine::wire {

constexpr uint32_t kMaxPayload = 1u << 20;  // larger messages are hostile
constexpr size_t kHeaderSize = 16;

enum class Type : uint32_t {
    EnumerateRequest = 1,  // (none)
    EnumerateReply = 2,    // u32 count, then per device: str instanceId, str service,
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
};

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
        const auto* b = static_cast<const uint8_t*>(p);
        data_.insert(data_.end(), b, b + n);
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

// Blocking I/O of whole messages on a connected socket. Both return false on
// a closed or broken connection, or (receive) on a header that is not a
// known type or announces more than kMaxPayload.
bool send(int fd, Type type, uint64_t requestId, const std::vector<uint8_t>& payload);
bool receive(int fd, Header& header, std::vector<uint8_t>& payload);

// Sends one command line to the machine's control interface on a connection
// of its own (socketPath() unless a path is given); false with the reason in
// reply when the machine refuses it or cannot be reached.
bool control(const std::string& command, std::string& reply, const std::string& path = "");

// The socket's path: $OSTREL_MACHINE, else $XDG_RUNTIME_DIR/ostrel/machine.sock,
// else /tmp/ostrel-<uid>/machine.sock.
std::string socketPath();

}  // namespace machine::wire
