// The machine's map and unmap requests as the layer serves them, on a
// socket pair: what it maps, what it refuses, and that only its own
// mappings are unmapped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "open_descriptors.h"
#include "machinelink/link.h"
#include "shared_memory.h"

namespace {

namespace ml = machinelink;

struct Mapping : ::testing::Test {
    int fds[2] = {-1, -1};
    int memory = -1;
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        memory = memfd_create("mapping-test", MFD_CLOEXEC);
        ASSERT_EQ(ftruncate(memory, 8192), 0);
    }
    void TearDown() override
    {
        for (int fd : {fds[0], fds[1], memory})
            close(fd);
    }
    // Serves one request as the layer's call loop does; the reply's payload,
    // or empty when the request did not parse.
    std::vector<uint8_t> serve(ml::Type type, const std::vector<uint8_t>& payload, int passed)
    {
        ml::Header h{type, uint32_t(payload.size()), 9};
        if (!win32::serveMapping(fds[1], h, payload, passed))
            return {};
        ml::Header reply{};
        std::vector<uint8_t> out;
        EXPECT_EQ(ml::receive(fds[0], reply, out), ml::Received::Message);
        EXPECT_EQ(reply.requestId, 9u);
        return out;
    }
    uint64_t map(uint64_t length)
    {
        auto reply = serve(ml::Type::MapRequest, ml::Writer().u64(length).data(), dup(memory));
        return reply.empty() ? ~0ull : ml::Reader(reply).u64();
    }
    uint32_t unmap(uint64_t address, uint64_t length)
    {
        return ml::Reader(serve(ml::Type::UnmapRequest, ml::Writer().u64(address).u64(length).data(), -1)).u32();
    }
};

TEST_F(Mapping, WholePagesOfTheFileAreMappedSharedAndOnlyTheLayersOwnAreUnmapped)
{
    const size_t before = openDescriptors();
    // Not whole pages, nothing, or past the file's end: not mapped.
    for (uint64_t length : {0ull, 100ull, 3 * 4096ull, 1ull << 40})
        EXPECT_EQ(map(length), 0u) << length;
    uint64_t address = map(8192);
    ASSERT_NE(address, 0u);
    ASSERT_NE(address, ~0ull);
    // The same pages as the machine's.
    auto* mine = reinterpret_cast<uint32_t*>(address);
    auto* theirs = static_cast<uint32_t*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0));
    mine[1000] = 0xFEEDu;
    EXPECT_EQ(theirs[1000], 0xFEEDu);
    munmap(theirs, 8192);

    int local = 0;
    EXPECT_EQ(unmap(uint64_t(uintptr_t(&local)), 4096), 0u);  // not a mapping of the machine's
    EXPECT_EQ(unmap(address, 4096), 0u);                       // not the whole mapping
    EXPECT_EQ(unmap(address, 8192), 1u);
    EXPECT_EQ(unmap(address, 8192), 0u);  // gone already
    // A map request without its descriptor does not parse.
    EXPECT_TRUE(serve(ml::Type::MapRequest, ml::Writer().u64(8192).data(), -1).empty());
    EXPECT_TRUE(serve(ml::Type::UnmapRequest, ml::Writer().u64(address).data(), -1).empty());
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
