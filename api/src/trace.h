// The library's debug trace. Off unless the environment variable
// OSTREL_API_TRACE is "1"; then every line goes to the standard error
// stream. Tracing never changes a result.
#pragma once

namespace Ostrel::detail {

bool traceEnabled();
// printf-style; a line break is added when the text has none.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Traces the calling thread's last Win32 error with its system message.
void reportLastError();

}  // namespace Ostrel::detail
