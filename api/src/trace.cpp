/*
 * Writes debug lines to standard error while the environment switch is on. reportLastError fetches
 * the system's text for an error code and passes it through trace, which formats it and completes
 * the line break.
 */
#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "windows.h"

namespace Ostrel::detail {

// Read at every use, so a program (or a test) may switch it at run time.
bool traceEnabled()
{
    const char* v = std::getenv("OSTREL_API_TRACE");
    return v && std::strcmp(v, "1") == 0;
}

void trace(const char* format, ...)
{
    if (!traceEnabled())
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    // Longer text is cut to 1023 characters, while n counts the uncut length, so the real length
    // is measured.
    size_t len = std::strlen(line);
    std::fputs(line, stderr);
    if (len == 0 || line[len - 1] != '\n')
        std::fputc('\n', stderr);
}

void reportLastError()
{
    // Read first, because later calls may overwrite the thread's last error.
    DWORD error = GetLastError();
    if (!traceEnabled())
        return;
    char* message = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<LPSTR>(&message), 0, nullptr);
    trace("###### Quillane / Error 0x%04x : %s", unsigned(error), n && message ? message : "");
    // FormatMessageA allocated this buffer, and LocalFree must release it.
    if (message)
        LocalFree(message);
}

}  // namespace Ostrel::detail
