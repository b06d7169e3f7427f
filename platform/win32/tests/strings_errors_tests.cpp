/*
 * Checks the layer's string comparison and UTF conversions, its status and message lookups, COM
 * initialisation, and device calls when no machine can be reached. The tests hold their expected
 * values as constants, several in tables run by a loop. GetLastError is read straight after the
 * failing call, because another call in between could replace the value. The last test changes the
 * process environment and does not restore it.
 */
#include <gtest/gtest.h>

#include <string>

#include "objbase.h"
#include "setupapi.h"
#include "win32/utf.h"
#include "windows.h"

namespace {

TEST(Strings, CompareIgnoringCase)
{
    // Without the flag the first letters decide by code unit: o is 0x6F and O is 0x4F, so the
    // first string is greater. The accented pair needs case folding beyond ASCII.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        DWORD flags;
        int expected;
    } cases[] = {
        {u"ostrel_driver", u"OSTREL_DRIVER", NORM_IGNORECASE, CSTR_EQUAL},
        {u"ostrel_driver", u"OSTREL_DRIVER", 0, CSTR_GREATER_THAN},
        {u"ostrel_driver", u"ostrel_driver2", NORM_IGNORECASE, CSTR_LESS_THAN},
        {u"HDAudio", u"ostrel_driver", NORM_IGNORECASE, CSTR_LESS_THAN},
        {u"\u00e9", u"\u00c9", NORM_IGNORECASE, CSTR_EQUAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareStringW(1033, c.flags, c.a, -1, c.b, -1), c.expected);
    // Zero is the failure result, distinct from the three CSTR_ values.
    EXPECT_EQ(CompareStringW(1033, 0, nullptr, -1, u"x", -1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Strings, Utf8ToUtf16AndBack)
{
    // The literal is split after B5 because the B of Blaze is a hex digit and would join the
    // escape.
    const char* text = "\xC2\xB5" "Blaze \xF0\x9F\x8E\xB5";  // µBlaze and a note (a surrogate pair)
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    ASSERT_EQ(n, 10);  // µ B l a z e space, two surrogates, NUL
    std::u16string w(size_t(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), n), n);
    EXPECT_EQ(w[0], u'\u00b5');
    // U+1F3B5 less 0x10000 is 0xF3B5; its top ten bits are 0x3C, and 0xD800 + 0x3C gives 0xD83C.
    EXPECT_EQ(w[7], char16_t(0xD83C));
    char back[32];
    int m = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, back, sizeof back, nullptr, nullptr);
    EXPECT_EQ(m, int(std::strlen(text)) + 1);
    EXPECT_STREQ(back, text);
    // Room for 3 units when 10 are needed gives 0, not a count of what fitted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Strings, PlainConversionsKeepEveryCharacter)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ostrel_driver", u"ostrel_driver"},
        {"K\xC3\xBChlung \xE2\x82\xAC", u"K\u00fchlung \u20ac"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
        {"", u""},
    };
    // Pairs run in both directions, so both sides must be well formed. Malformed input is checked
    // one way only: U+FFFD would not turn back into the original bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(win32::toUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(win32::toUtf8(c.utf16), c.utf8) << c.utf8;
    }
    // A stray continuation byte and a cut sequence become U+FFFD each.
    EXPECT_EQ(win32::toUtf16("a\x80" "b\xE2\x82"), u"a\ufffdb\ufffd\ufffd");
}

TEST(Errors, DriverStatusesMapToTheirWin32Errors)
{
    struct Case {
        uint32_t status;
        DWORD error;
    } cases[] = {
        {0xC000000D, ERROR_INVALID_PARAMETER}, {0xC0000023, ERROR_INSUFFICIENT_BUFFER},
        {0xC0000002, ERROR_INVALID_FUNCTION},  {0xC0000005, ERROR_NOACCESS},
        {0xC0000708, ERROR_BUSY},              {0xC00000A2, ERROR_WRITE_PROTECT},
        {0xC0000001, ERROR_GEN_FAILURE},       {0x12345678, ERROR_MR_MID_NOT_FOUND},
        {0xC0000024, ERROR_INVALID_HANDLE},    {0xC0000008, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RtlNtStatusToDosError(LONG(c.status)), c.error) << std::hex << c.status;
}

TEST(Errors, SystemMessagesEndWithALineEnd)
{
    char* text = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer through the buffer argument, hence the cast
    // address of text; LocalFree releases it.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, ERROR_INVALID_PARAMETER, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_GT(n, 0u);
    EXPECT_STREQ(text, "The parameter is incorrect.\r\n");
    LocalFree(text);
    char small[8];
    // The message has 29 characters and a NUL, so 8 bytes cannot hold it and the result is 0.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_PARAMETER, 0, small, sizeof small, nullptr), 0u);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 4242, 0, small, sizeof small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
}

TEST(Com, InitialisationCountsPerThread)
{
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as an initialisation, while the refused mode change does not, so two
    // CoUninitialize calls balance and free the thread to change mode.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST(NoMachine, NothingIsFoundAndOpeningFailsClearly)
{
    setenv("OSTREL_MACHINE", "/nonexistent-ostrel-test/machine.sock", 1);
    const GUID someClass = {1, 2, 3, {}};
    HDEVINFO set = SetupDiGetClassDevsA(&someClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // Finding no device is not a failure here: the set is valid but empty, and only enumeration
    // reports the end.
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);
    HANDLE h = CreateFileA("\\\\?\\pci#ven_10ee", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeviceIoControl(reinterpret_cast<HANDLE>(0x1234), 0, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
