// Counted strings, GUID text and UTF-16 to UTF-8.
#include <cstdio>

#include "internal.h"
#include "wdm.h"

void ntk::appendUtf8(std::string& out, const char16_t* s, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // Each half of a surrogate pair carries ten bits above 0x10000. D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra ++i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // The lead byte's high bits tell the sequence length and each following byte carries
            // six bits: 0xE9 becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // 0x20AC becomes E2 82 AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            // 0x1F600 becomes F0 9F 98 80.
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

// Counts 16-bit units up to the terminator, not characters or bytes; a null pointer counts as
// empty.
SIZE_T WideLength(PCWSTR s)
{
    SIZE_T n = 0;
    while (s && s[n])
        ++n;
    return n;
}

// Nothing is copied: Buffer points at Source, which must outlive the string and must not be passed
// to RtlFreeUnicodeString. For "ab" Length is 4 and MaximumLength 6, as the lengths are bytes and
// only the latter counts the terminator. A null Source gives a null Buffer and zero lengths.
VOID RtlInitUnicodeString(PUNICODE_STRING Destination, PCWSTR Source)
{
    SIZE_T n = WideLength(Source);
    Destination->Buffer = const_cast<PWSTR>(Source);
    Destination->Length = USHORT(n * sizeof(WCHAR));
    Destination->MaximumLength = Source ? USHORT((n + 1) * sizeof(WCHAR)) : 0;
}

VOID RtlInitAnsiString(PANSI_STRING Destination, PCSTR Source)
{
    SIZE_T n = Source ? std::strlen(Source) : 0;
    Destination->Buffer = const_cast<PCHAR>(Source);
    Destination->Length = USHORT(n);
    Destination->MaximumLength = Source ? USHORT(n + 1) : 0;
}

// Copies what fits and reports no truncation. A 10-byte source going into a MaximumLength of 6
// leaves 6 bytes and no terminator, so readers must go by Length.
VOID RtlCopyUnicodeString(PUNICODE_STRING Destination, PCUNICODE_STRING Source)
{
    if (!Source) {
        Destination->Length = 0;
        return;
    }
    USHORT n = Source->Length < Destination->MaximumLength ? Source->Length : Destination->MaximumLength;
    // The two buffers may overlap, hence memmove.
    std::memmove(Destination->Buffer, Source->Buffer, n);
    Destination->Length = n;
    if (n + sizeof(WCHAR) <= Destination->MaximumLength)
        Destination->Buffer[n / sizeof(WCHAR)] = 0;
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source)
{
    // Widened to ULONG so that the sum of two 16-bit lengths cannot wrap. The append is all or
    // nothing: on failure Destination is unchanged.
    if (ULONG(Destination->Length) + Source->Length > Destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    std::memmove(reinterpret_cast<PUCHAR>(Destination->Buffer) + Destination->Length, Source->Buffer, Source->Length);
    Destination->Length = USHORT(Destination->Length + Source->Length);
    // The terminator is a courtesy when two bytes are left over; a string that fills the buffer
    // exactly still succeeds.
    if (Destination->Length + sizeof(WCHAR) <= Destination->MaximumLength)
        Destination->Buffer[Destination->Length / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source)
{
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, Source);
    // A null Source became an empty string above, so it appends nothing and succeeds.
    return RtlAppendUnicodeStringToString(Destination, &s);
}

// Maps a to z only, so case-insensitive comparison leaves all other letters distinct.
static WCHAR upcase(WCHAR c) { return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c; }

// The sign gives the order: the first differing unit decides, and if one string is a prefix of the
// other the shorter sorts first. "ab" against "abc" returns -1.
LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN CaseInSensitive)
{
    SIZE_T na = a->Length / sizeof(WCHAR), nb = b->Length / sizeof(WCHAR);
    for (SIZE_T i = 0; i < na && i < nb; ++i) {
        WCHAR x = a->Buffer[i], y = b->Buffer[i];
        if (CaseInSensitive) {
            x = upcase(x);
            y = upcase(y);
        }
        if (x != y)
            return LONG(x) - LONG(y);
    }
    return LONG(na) - LONG(nb);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN CaseInSensitive)
{
    // Strings of different lengths cannot be equal, so the length test spares the walk through the
    // buffers.
    return a->Length == b->Length && RtlCompareUnicodeString(a, b, CaseInSensitive) == 0;
}

// The copy belongs to the caller, who gives it back through RtlFreeUnicodeString; both sides must
// use the same pool tag. Destination is written only once the allocation has succeeded.
NTSTATUS RtlDuplicateUnicodeString(ULONG, PCUNICODE_STRING Source, PUNICODE_STRING Destination)
{
    USHORT max = USHORT(Source->Length + sizeof(WCHAR));
    auto* buffer = static_cast<PWSTR>(ExAllocatePool2(POOL_FLAG_PAGED, max, PoolTag("Strg")));
    if (!buffer)
        return STATUS_NO_MEMORY;
    std::memcpy(buffer, Source->Buffer, Source->Length);
    // The terminator lies past Length but inside MaximumLength, which is why two extra bytes were
    // allocated.
    buffer[Source->Length / sizeof(WCHAR)] = 0;
    Destination->Buffer = buffer;
    Destination->Length = Source->Length;
    Destination->MaximumLength = max;
    return STATUS_SUCCESS;
}

VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString)
{
    if (UnicodeString->Buffer)
        ExFreePoolWithTag(UnicodeString->Buffer, PoolTag("Strg"));
    // Clearing the fields makes a second free of the same string do nothing.
    UnicodeString->Buffer = nullptr;
    UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

void GuidToText(const GUID& g, char text[39])
{
    // 32 digits, four dashes and two braces make 38 characters; the 39th byte is the terminator.
    std::snprintf(text, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks the pattern and the text in step: an x takes a hex digit of either case, anything else
// must match exactly. The result is assembled in bytes first, so guid is untouched when the text
// is refused.
BOOLEAN GuidFromText(const char* text, GUID* guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static const char pattern[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (!text || std::strlen(text) != sizeof(pattern) - 1)
        return FALSE;
    uint8_t bytes[16];
    int nibble = 0;
    for (size_t i = 0; pattern[i]; ++i) {
        if (pattern[i] != 'x') {
            if (text[i] != pattern[i])
                return FALSE;
            continue;
        }
        int v = hexValue(text[i]);
        if (v < 0)
            return FALSE;
        // The first digit of a pair sets the whole byte and so clears its low half, which the
        // second fills: "A7" goes through A0 to A7. This is why bytes needs no initial value.
        if (nibble % 2 == 0)
            bytes[nibble / 2] = uint8_t(v << 4);
        else
            bytes[nibble / 2] |= uint8_t(v);
        ++nibble;
    }
    // The first three fields are printed as numbers, highest digit first, so they are built by
    // shifts whatever the machine's byte order. Data4 is a plain byte array in text order and is
    // copied.
    guid->Data1 = ULONG(bytes[0]) << 24 | ULONG(bytes[1]) << 16 | ULONG(bytes[2]) << 8 | bytes[3];
    guid->Data2 = USHORT(bytes[4] << 8 | bytes[5]);
    guid->Data3 = USHORT(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid->Data4, bytes + 8, 8);
    return TRUE;
}

NTSTATUS RtlStringFromGUID(REFGUID Guid, PUNICODE_STRING GuidString)
{
    char text[39];
    GuidToText(Guid, text);
    auto* buffer = static_cast<PWSTR>(ExAllocatePool2(POOL_FLAG_PAGED, sizeof(WCHAR) * 39, PoolTag("Strg")));
    if (!buffer)
        return STATUS_NO_MEMORY;
    // All 39 are copied, terminator included. The buffer is released with RtlFreeUnicodeString.
    for (int i = 0; i < 39; ++i)
        buffer[i] = WCHAR(text[i]);
    GuidString->Buffer = buffer;
    GuidString->Length = sizeof(WCHAR) * 38;
    GuidString->MaximumLength = sizeof(WCHAR) * 39;
    return STATUS_SUCCESS;
}

NTSTATUS RtlGUIDFromString(PCUNICODE_STRING GuidString, GUID* Guid)
{
    // Zeroed so that text[38] ends the string; GuidFromText measures it with strlen.
    char text[39] = {};
    if (GuidString->Length != 38 * sizeof(WCHAR))
        return STATUS_INVALID_PARAMETER;
    for (int i = 0; i < 38; ++i) {
        WCHAR c = GuidString->Buffer[i];
        // Refused before narrowing, which could turn a foreign character into a digit: 0x0130 cut
        // to a byte is 0x30, the character 0.
        if (c > 0x7F)
            return STATUS_INVALID_PARAMETER;
        text[i] = char(c);
    }
    return GuidFromText(text, Guid) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}
