/*
 * Checks four parts of the kernel host through the calls a driver makes: debug messages, copies to
 * and from user memory, the processor identity and GUID text. The kept messages, the keep switch,
 * the fake processor and the requester scope all outlast the call that sets them. Each test that
 * changes one therefore puts it back before it ends, or the next test in the process would see it.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "nthost/cpu.h"
#include "nthost/log.h"
#include "nthost/user.h"
#include "wdm.h"

namespace {

TEST(Log, FormatsLikeThePlatform)
{
    nthost::log::clear();
    // %p gives sixteen upper-case hex digits without 0x, so 0xABCDEF12 gains eight leading zeros.
    DbgPrint("%p::%s() : CALLED\n", reinterpret_cast<void*>(0xABCDEF12ull), "OstrelCard::DelayedInit");
    // %ws and %S both take UTF-16 and come out as narrow text. %-5d pads 42 with three spaces, and
    // 1 << 40 comes out whole only if %llu reads all 64 bits.
    DbgPrint("%ws|%S|%-5d|%04x|%llu|%I64X", u"Wave1", u"µ", 42, 0x1f, 1ull << 40, 0xDEADull);
    UNICODE_STRING u;
    RtlInitUnicodeString(&u, u"Topology2");
    DbgPrint("[%wZ]", &u);
    auto m = nthost::log::messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], "00000000ABCDEF12::OstrelCard::DelayedInit() : CALLED\n");
    EXPECT_EQ(m[1], "Wave1|µ|42   |001f|1099511627776|DEAD");
    EXPECT_EQ(m[2], "[Topology2]");
    EXPECT_TRUE(nthost::log::contains("DelayedInit"));
    nthost::log::clear();
    EXPECT_TRUE(nthost::log::messages().empty());
}

TEST(Log, MessagesAreKeptOnlyWhileAsked)
{
    nthost::log::clear();
    nthost::log::setKept(false);
    DbgPrint("not kept\n");
    nthost::log::setKept(true);
    DbgPrint("kept\n");
    EXPECT_EQ(nthost::log::messages(), std::vector<std::string>{"kept\n"});
    nthost::log::clear();
}

TEST(User, BadAddressesGiveAccessViolation)
{
    const size_t page = 4096;
    // Real mappings give valid addresses that refuse access: one page refuses reads and writes,
    // the other only writes.
    void* none = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* ro = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    ASSERT_NE(ro, MAP_FAILED);
    char buf[16] = "hello";
    char out[16] = {};
    EXPECT_EQ(MmCopyFromUser(out, buf, 6), STATUS_SUCCESS);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(MmCopyFromUser(out, none, 4), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(MmCopyToUser(ro, buf, 4), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(MmCopyFromUser(out, ro, 4), STATUS_SUCCESS);
    // The start lies 8 bytes below the limit but the range ends 8 bytes above it, so checking the
    // start alone would let it pass.
    EXPECT_EQ(ProbeForRead(reinterpret_cast<void*>(MmUserProbeAddress - 8), 16, 1), STATUS_ACCESS_VIOLATION);
    // The end overflows to 11, which looks like a low, valid address.
    EXPECT_EQ(ProbeForRead(reinterpret_cast<void*>(~uintptr_t(0) - 4), 16, 1), STATUS_ACCESS_VIOLATION);  // wraps
    EXPECT_EQ(ProbeForWrite(ro, 4, 1), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(ProbeForWrite(buf, sizeof buf, 1), STATUS_SUCCESS);
    EXPECT_STREQ(buf, "hello");  // the write probe keeps the contents
    // Three bytes clear "hel"; the second 'l' at index 3 shows that the length is exact.
    EXPECT_EQ(MmZeroUser(buf, 3), STATUS_SUCCESS);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[3], 'l');
    munmap(none, page);
    munmap(ro, page);
}

TEST(User, RequesterIdentityAndMemoryAreThePerThreadOnes)
{
    // Notes the address of a read, fills the result with 0x5A and refuses each write, so the test
    // can tell that a copy came here and not to local memory.
    struct Remote : nthost::user::Memory {
        uint64_t lastAddress = 0;
        bool read(uint64_t address, void* destination, size_t length) override
        {
            lastAddress = address;
            std::memset(destination, 0x5A, length);
            return true;
        }
        bool write(uint64_t, const void*, size_t) override { return false; }
    } remote;
    HANDLE own = PsGetCurrentThreadId();
    {
        nthost::user::Scope scope(&remote, reinterpret_cast<HANDLE>(0x77), reinterpret_cast<HANDLE>(0x88));
        EXPECT_EQ(PsGetCurrentThreadId(), reinterpret_cast<HANDLE>(0x77));
        unsigned char b = 0;
        // Address 0x1000 is not dereferenced in this process; it reaches the remote reader
        // unchanged.
        EXPECT_EQ(MmCopyFromUser(&b, reinterpret_cast<void*>(0x1000), 1), STATUS_SUCCESS);
        EXPECT_EQ(b, 0x5A);
        EXPECT_EQ(remote.lastAddress, 0x1000u);
        EXPECT_EQ(MmCopyToUser(reinterpret_cast<void*>(0x1000), &b, 1), STATUS_ACCESS_VIOLATION);
    }
    EXPECT_EQ(PsGetCurrentThreadId(), own);
}

TEST(Cpuid, FakeProcessorEncodesFamilyAndModel)
{
    struct Case {
        const char* vendor;
        unsigned family, model;
    } cases[] = {{"GenuineIntel", 6, 62}, {"GenuineIntel", 6, 94}, {"AuthenticAMD", 0x17, 1}, {"HygonGenuine", 0x18, 0}};
    for (const auto& c : cases) {
        nthost::cpu::fake(c.vendor, c.family, c.model);
        int r[4];
        __cpuid(r, 0);
        char vendor[13] = {};
        // __cpuid stores EAX, EBX, ECX, EDX in that order, but the vendor text runs EBX, EDX, ECX,
        // hence the indices 1, 3, 2.
        std::memcpy(vendor, &r[1], 4);
        std::memcpy(vendor + 4, &r[3], 4);
        std::memcpy(vendor + 8, &r[2], 4);
        EXPECT_STREQ(vendor, c.vendor);
        __cpuid(r, 1);
        unsigned eax = unsigned(r[0]);
        // Base and extended family are added: 0x17 is 0xF + 8, while family 6 needs no extension.
        unsigned family = ((eax >> 8) & 0xF) + ((eax >> 20) & 0xF);
        // The extended model is the high digit: 62 is 3 << 4 | 14.
        unsigned model = ((eax >> 16) & 0xF) << 4 | ((eax >> 4) & 0xF);
        EXPECT_EQ(family, c.family) << c.vendor;
        EXPECT_EQ(model, c.model) << c.vendor;
    }
    nthost::cpu::useReal();
}

TEST(Guid, BracedTextRoundTrips)
{
    DEFINE_GUID(card, 0x671D1F45, 0x7E3D, 0x442C, 0x82, 0x1B, 0x92, 0x6E, 0xA9, 0x64, 0x16, 0x1D);
    // 38 characters and the terminator.
    char text[39];
    GuidToText(card, text);
    EXPECT_STREQ(text, "{671D1F45-7E3D-442C-821B-926EA964161D}");
    GUID back{};
    EXPECT_TRUE(GuidFromText("{671d1f45-7e3d-442c-821b-926ea964161d}", &back));
    EXPECT_EQ(back, card);
    EXPECT_FALSE(GuidFromText("{671D1F45-7E3D-442C-821B-926EA964161}", &back));
    UNICODE_STRING s;
    ASSERT_EQ(RtlStringFromGUID(card, &s), STATUS_SUCCESS);
    // Length counts bytes without a terminator: 38 UTF-16 characters of two bytes.
    EXPECT_EQ(s.Length, 76);
    EXPECT_EQ(RtlGUIDFromString(&s, &back), STATUS_SUCCESS);
    EXPECT_EQ(back, card);
    RtlFreeUnicodeString(&s);
}

}  // namespace
