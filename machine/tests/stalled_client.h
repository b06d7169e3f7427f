// A program that stops answering: it opens a card on a connection of its
// own, sends a device control whose buffer lies in its memory, and never
// answers the machine's request for that memory. The messages are written
// by hand (with the protocol's type numbers), so that the client can stop
// exactly where a hung program would.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machinelink/messages.h"

namespace machine::testing {

class StalledClient {
public:
    explicit StalledClient(const std::string& socketPath)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            close();
    }
    ~StalledClient() { close(); }
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;

    // Opens the interface path; true with the handle.
    bool open(const std::string& path)
    {
        std::vector<uint8_t> p;
        str(p, path);
        u32(p, 0xC0000000);  // GENERIC_READ | GENERIC_WRITE
        std::vector<uint8_t> reply;
        if (!send(kCreateRequest, p) || receive(&reply) != kCreateReply || reply.size() != 12)
            return false;
        uint32_t status;
        std::memcpy(&status, reply.data(), 4);
        std::memcpy(&handle_, reply.data() + 4, 8);
        return status == 0;
    }

    // Sends a device control with this request frame and waits until the
    // machine asks for the program's memory; true once it has asked.
    bool sendAndStall(uint32_t code, const std::vector<uint8_t>& request, uint32_t outLength)
    {
        std::vector<uint8_t> p;
        u64(p, handle_);
        u32(p, code);
        u32(p, outLength);
        u32(p, uint32_t(request.size()));
        p.insert(p.end(), request.begin(), request.end());
        if (!send(kIoctlRequest, p))
            return false;
        std::vector<uint8_t> asked;
        uint32_t type = receive(&asked);
        return type == kMemReadRequest || type == kMemWriteRequest;
    }

    // The program goes away: the machine's memory request fails.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    // Message types of the socket protocol.
    using Type = machinelink::Type;
    static constexpr uint32_t kCreateRequest = uint32_t(Type::CreateRequest), kCreateReply = uint32_t(Type::CreateReply),
                              kIoctlRequest = uint32_t(Type::IoctlRequest),
                              kMemReadRequest = uint32_t(Type::MemReadRequest),
                              kMemWriteRequest = uint32_t(Type::MemWriteRequest);

    static void u32(std::vector<uint8_t>& p, uint32_t v) { p.insert(p.end(), (uint8_t*)&v, (uint8_t*)&v + 4); }
    static void u64(std::vector<uint8_t>& p, uint64_t v) { p.insert(p.end(), (uint8_t*)&v, (uint8_t*)&v + 8); }
    static void str(std::vector<uint8_t>& p, const std::string& s)
    {
        u32(p, uint32_t(s.size()));
        p.insert(p.end(), s.begin(), s.end());
    }

    bool send(uint32_t type, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> m;
        u32(m, type);
        u32(m, uint32_t(payload.size()));
        u64(m, ++requestId_);
        m.insert(m.end(), payload.begin(), payload.end());
        return fd_ >= 0 && ::send(fd_, m.data(), m.size(), MSG_NOSIGNAL) == ssize_t(m.size());
    }

    bool readAll(void* out, size_t n)
    {
        auto* b = static_cast<uint8_t*>(out);
        while (n > 0) {
            ssize_t got = ::recv(fd_, b, n, 0);
            if (got <= 0)
                return false;
            b += got;
            n -= size_t(got);
        }
        return true;
    }

    // The next message's type (0 when the connection ends) and payload.
    uint32_t receive(std::vector<uint8_t>* payload)
    {
        uint8_t header[16];
        if (fd_ < 0 || !readAll(header, sizeof header))
            return 0;
        uint32_t type, length;
        std::memcpy(&type, header, 4);
        std::memcpy(&length, header + 4, 4);
        if (length > (1u << 20))
            return 0;
        payload->resize(length);
        return readAll(payload->data(), length) ? type : 0;
    }

    int fd_ = -1;
    uint64_t handle_ = 0;
    uint64_t requestId_ = 0;
};

}  // namespace machine::testing
