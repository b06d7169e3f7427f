// UTF-8 / UTF-16 conversion and string comparison.
#include <string>

#include "win32/utf.h"
#include "windows.h"

namespace win32 {

std::u16string toUtf16(std::string_view utf8)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    std::u16string out;
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        // The fallback is U+FFFD for one byte. A byte that begins no complete sequence is replaced
        // alone and decoding resumes at the next: E2 82 at the end of the input gives two U+FFFD.
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            // C3 A9 gives 3 << 6 | 0x29 = 0xE9.
            cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   (s[i + 3] & 0xC0) == 0x80) {
            cp = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its upper
            // bits 0x3D give D83D and its low ten bits 0x200 give DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16)
{
    const char16_t* s = utf16.data();
    size_t n = utf16.size();
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        // Two units are joined only when a high surrogate is followed by a low one; the bounds
        // test comes before the second unit is read.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment skips the
            // low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC becomes E2 82 AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace win32

namespace {

// Upper-cases ASCII and Latin-1 letters, which lie 32 above their capitals: 0xE9 becomes 0xC9.
// 0xF7 is left out because it is the division sign, and 0xFF because its capital is outside
// Latin-1. Other characters compare as they are.
char16_t fold(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return char16_t(c - 32);
    return c;
}

}  // namespace

// CP_ACP and CP_UTF8 both mean UTF-8 here, and the flags are ignored.
int MultiByteToWideChar(unsigned CodePage, DWORD, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar)
{
    if (!lpMultiByteStr || cbMultiByte == 0 || (CodePage != CP_ACP && CodePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length takes in the terminator, so the output is terminated and the result counts
    // it. With an explicit length just those bytes are converted and no terminator is added.
    size_t n = cbMultiByte < 0 ? std::char_traits<char>::length(lpMultiByteStr) + 1 : size_t(cbMultiByte);
    std::u16string w = win32::toUtf16(std::string_view(lpMultiByteStr, n));
    // Size 0 asks for the needed count in UTF-16 units and writes nothing: C3 A9 with its
    // terminator gives 2.
    if (cchWideChar == 0)
        return int(w.size());
    // Checked before copying, so a buffer that is too small is left untouched.
    if (size_t(cchWideChar) < w.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(w.begin(), w.end(), lpWideCharStr);
    return int(w.size());
}

int WideCharToMultiByte(unsigned CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR, BOOL* lpUsedDefaultChar)
{
    if (!lpWideCharStr || cchWideChar == 0 || (CodePage != CP_ACP && CodePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // UTF-8 output needs no default character, so the answer is FALSE whatever the text.
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = FALSE;
    // The same length rule as in MultiByteToWideChar, but the result counts bytes.
    size_t n = cchWideChar < 0 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1 : size_t(cchWideChar);
    std::string s = win32::toUtf8(std::u16string_view(lpWideCharStr, n));
    if (cbMultiByte == 0)
        return int(s.size());
    if (size_t(cbMultiByte) < s.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(s.begin(), s.end(), lpMultiByteStr);
    return int(s.size());
}

// Compares by code unit value, not by a language's sorting order; the locale is ignored. 0 means
// failure, so equality must be tested against CSTR_EQUAL.
int CompareStringW(LCID, DWORD dwCmpFlags, PCWSTR a, int na, PCWSTR b, int nb)
{
    if (!a || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Unlike in the conversions, a negative length leaves the terminator out.
    size_t la = na < 0 ? std::char_traits<char16_t>::length(a) : size_t(na);
    size_t lb = nb < 0 ? std::char_traits<char16_t>::length(b) : size_t(nb);
    bool ignoreCase = dwCmpFlags & NORM_IGNORECASE;
    for (size_t i = 0; i < la && i < lb; ++i) {
        char16_t x = ignoreCase ? fold(a[i]) : a[i];
        char16_t y = ignoreCase ? fold(b[i]) : b[i];
        if (x != y)
            return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    // With no difference in the common part, the shorter string sorts first: "ab" is less than
    // "abc".
    return la == lb ? CSTR_EQUAL : la < lb ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
}
