// DbgPrint and its sink. The formatter follows the platform's conventions
// rather than glibc's where they differ: %p prints 16 upper-case hex digits
// without "0x", %ws / %S print a UTF-16 string, %wZ a UNICODE_STRING and
// %Z an ANSI_STRING, I64 is a 64-bit length modifier.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "nthost/log.h"
#include "wdm.h"

namespace {

// Formats debug messages by the platform's rules and delivers them to a log file, stderr and a
// list in memory. DbgPrint and DbgPrintEx build the whole text in NtFormat first, without the
// lock, and pass it to sinkMessage; the host's write enters there directly. The three outputs are
// switched independently, and the shared Sink is used under its lock. The host's queries see only
// what was kept in memory.
struct Sink {
    std::mutex lock;
    std::vector<std::string> messages;
    FILE* file = nullptr;
    bool echo = false;
    bool kept = true;
};

Sink& sink()
{
    static Sink* s = new Sink;  // lives until exit: DPC threads may print late
    return *s;
}

// Formats one conversion with the C library, given the spec text without
// its length modifier and the value already fetched.
template <typename T>
void emit(std::string& out, const std::string& spec, T value)
{
    char buf[256];
    // The result is the length the full text would have had, not what fits. A result of 300
    // therefore appends the 255 characters present in the buffer, and a negative one, an error,
    // appends nothing.
    int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
    if (n > 0)
        out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// Pads with spaces to width, on the right if the flags contain '-', otherwise on the left. Width
// is counted in bytes of the UTF-8 text. The default of -1 gives no padding, and longer text is
// not cut.
void padded(std::string& out, const std::string& text, const std::string& flags, int width)
{
    bool left = flags.find('-') != std::string::npos;
    size_t pad = width > int(text.size()) ? size_t(width) - text.size() : 0;
    if (!left)
        out.append(pad, ' ');
    out += text;
    if (left)
        out.append(pad, ' ');
}

}  // namespace

// Reads each conversion in the order flags, width, precision, length, type. Integers and floating
// point go to the C library through emit with a rebuilt spec; strings, characters and pointers are
// converted here and go through padded. The type of each va_arg must match what the caller passed,
// or all later arguments are read wrongly.
static std::string NtFormat(const char* fmt, va_list ap)
{
    std::string out;
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string flags;
        while (*p && std::strchr("-+ #0", *p))
            flags += *p++;
        int width = -1;
        std::string widthText;
        if (*p == '*') {
            width = va_arg(ap, int);
            // Kept both as text, for the spec that emit gets, and as a number, for padded.
            widthText = std::to_string(width);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                widthText += *p++;
            if (!widthText.empty())
                width = std::stoi(widthText);
        }
        std::string precText;
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                precision = va_arg(ap, int);
                ++p;
            } else {
                std::string digits;
                while (*p >= '0' && *p <= '9')
                    digits += *p++;
                // A point without digits means a precision of 0, as in C, while -1 stands for no
                // precision at all.
                precision = digits.empty() ? 0 : std::stoi(digits);
            }
            precText = "." + std::to_string(precision);
        }
        // Length: hh h l ll I64 I32 z w
        int size = 4;  // bytes of the integer argument
        bool wide = false;
        // The longer forms are tested first, or "hh" would be taken as "h" and the second letter
        // as the conversion.
        if (p[0] == 'h' && p[1] == 'h') { size = 1; p += 2; }
        else if (*p == 'h') { size = 2; ++p; }
        else if (p[0] == 'l' && p[1] == 'l') { size = 8; p += 2; }
        else if (*p == 'l') { size = 4; wide = true; ++p; }  // long is 32 bits on the platform
        else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { size = 8; p += 3; }
        else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') { size = 4; p += 3; }
        else if (*p == 'z' || *p == 'I' || *p == 'j' || *p == 't') { size = 8; ++p; }
        else if (*p == 'w') { wide = true; ++p; }
        // At the end of the format p stays on the terminator, so an unfinished conversion falls to
        // the default case and the loop ends.
        char conv = *p ? *p++ : '\0';
        // Leaves the length modifier out, since the platform's may mean something else to the
        // host's library. "%-5I64x" gives "%-5" here and becomes "%-5llx" below; "%lx" becomes
        // plain "%x", reading 32 bits.
        std::string base = "%" + flags + widthText + precText;
        switch (conv) {
        case 'd':
        case 'i':
            if (size == 8) emit(out, base + "lld", va_arg(ap, long long));
            else {
                int v = va_arg(ap, int);
                // Short and char arguments arrive widened to int, so they are cut back to their
                // own size: 70000 under %hd prints 4464.
                if (size == 2) v = short(v);
                if (size == 1) v = (signed char)v;
                emit(out, base + "d", v);
            }
            break;
        case 'u': case 'x': case 'X': case 'o': {
            std::string c(1, conv);
            if (size == 8) emit(out, base + "ll" + c, va_arg(ap, unsigned long long));
            else {
                unsigned v = va_arg(ap, unsigned);
                if (size == 2) v &= 0xFFFF;
                // Removes the sign extension of a widened char: -1 under %hhx prints ff and not
                // ffffffff.
                if (size == 1) v &= 0xFF;
                emit(out, base + c, v);
            }
            break;
        }
        case 'c':
            if (!wide) {
                emit(out, base + "c", va_arg(ap, int));
                break;
            }
            [[fallthrough]];  // %wc is %C
        case 'C': {
            // One UTF-16 unit is taken per conversion, so half of a surrogate pair is converted on
            // its own.
            char16_t ch = char16_t(va_arg(ap, int));
            std::string t;
            ntk::appendUtf8(t, &ch, 1);
            padded(out, t, flags, width);
            break;
        }
        case 's':
        case 'S': {
            std::string t;
            if (wide || conv == 'S') {
                const char16_t* s = va_arg(ap, const char16_t*);
                if (s) ntk::appendUtf8(t, s, WideLength(s)); else t = "(null)";
            } else {
                const char* s = va_arg(ap, const char*);
                t = s ? s : "(null)";
            }
            // Applied after conversion, so for wide strings too the precision counts UTF-8 bytes.
            // The text "(null)" is cut in the same way.
            if (precision >= 0 && size_t(precision) < t.size())
                t.resize(size_t(precision));
            padded(out, t, flags, width);
            break;
        }
        case 'Z': {
            std::string t;
            if (wide) {
                const UNICODE_STRING* s = va_arg(ap, const UNICODE_STRING*);
                // Length is in bytes, so half of it is the number of units: 10 bytes are 5. The
                // text is taken by this count and needs no terminator.
                if (s && s->Buffer) ntk::appendUtf8(t, s->Buffer, s->Length / 2); else t = "(null)";
            } else {
                const ANSI_STRING* s = va_arg(ap, const ANSI_STRING*);
                if (s && s->Buffer) t.assign(s->Buffer, s->Length); else t = "(null)";
            }
            padded(out, t, flags, width);
            break;
        }
        case 'p': {
            char buf[32];
            // The sixteen digits are fixed, so 0x1234 prints as 0000000000001234, and a width
            // matters only above 16.
            std::snprintf(buf, sizeof buf, "%016llX", (unsigned long long)(uintptr_t)va_arg(ap, void*));
            padded(out, buf, flags, width);
            break;
        }
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
            emit(out, base + conv, va_arg(ap, double));
            break;
        default:
            out.append(start, p);  // unknown conversion: printed as written
            break;
        }
    }
    return out;
}

// Takes the message by value and holds the lock across all outputs, so messages from several
// threads do not mix and appear in the same order everywhere.
static void sinkMessage(std::string message)
{
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.file) {
        std::fputs(message.c_str(), s.file);
        // Flushed after each message, so the file is up to date even if the process ends abruptly.
        std::fflush(s.file);
    }
    if (s.echo)
        std::fputs(message.c_str(), stderr);
    if (s.kept)
        s.messages.push_back(std::move(message));
}

ULONG DbgPrint(PCSTR Format, ...)
{
    va_list ap;
    va_start(ap, Format);
    sinkMessage(NtFormat(Format, ap));
    va_end(ap);
    return STATUS_SUCCESS;
}

// Component and level are ignored, so nothing is filtered and the result is the same as with
// DbgPrint.
ULONG DbgPrintEx(ULONG, ULONG, PCSTR Format, ...)
{
    va_list ap;
    va_start(ap, Format);
    sinkMessage(NtFormat(Format, ap));
    va_end(ap);
    return STATUS_SUCCESS;
}

namespace nthost::log {

// Takes finished text: a '%' in it is kept as it is.
void write(std::string message) { sinkMessage(std::move(message)); }

std::vector<std::string> messages()
{
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.messages;
}

// Joins a copy of the kept messages and adds no line breaks of its own. The lock is held only
// while messages() makes the copy.
std::string text()
{
    std::string all;
    for (const std::string& m : messages())
        all += m;
    return all;
}

bool contains(std::string_view fragment) { return count(fragment) > 0; }

// Counts messages that contain the fragment, not its occurrences: "abab" counts once for "ab". A
// fragment split across two messages is not found.
size_t count(std::string_view fragment)
{
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    size_t n = 0;
    for (const std::string& m : s.messages)
        if (m.find(fragment) != std::string::npos)
            ++n;
    return n;
}

// Empties the list in memory only; what went to the file stays there.
void clear()
{
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messages.clear();
}

// Closes the previous file, then opens the new one for appending. An empty path turns file output
// off, and so does a failed open, which leaves a null pointer that sinkMessage skips.
void setFile(const std::string& path)
{
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.file)
        std::fclose(s.file);
    s.file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

void setEcho(bool on)
{
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.echo = on;
}

// Applies to later messages; those already kept remain until clear.
void setKept(bool on)
{
    Sink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.kept = on;
}

}  // namespace nthost::log
