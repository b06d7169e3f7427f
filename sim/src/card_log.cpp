/*
 * Both error calls pack their arguments into a va_list and meet in emit(), which formats the text
 * and calls the sink on the caller's thread.
 */
#include "card_log.h"

namespace sim {

LogSink stderrLog()
{
    return [](LogKind, const std::string& line) { std::fprintf(stderr, "[sim] %s\n", line.c_str()); };
}

CardLog::CardLog(LogSink sink, uint32_t busNumber, uint32_t slot)
    : sink_(std::move(sink)), prefix_("card " + std::to_string(busNumber) + ":" + std::to_string(slot) + ": ")
{
}

void CardLog::guestError(const char* format, ...) const
{
    // Counted before emit(), so the count rises even when the sink is empty.
    ++guestErrors_;
    va_list ap;
    va_start(ap, format);
    emit(LogKind::GuestError, format, ap);
    va_end(ap);
}

void CardLog::hostError(const char* format, ...) const
{
    va_list ap;
    va_start(ap, format);
    emit(LogKind::HostError, format, ap);
    va_end(ap);
}

void CardLog::emit(LogKind kind, const char* format, va_list ap) const
{
    if (!sink_)
        return;
    // Longer text is cut to 511 characters plus the terminator; the prefix is added afterwards and
    // does not use up this space.
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    sink_(kind, prefix_ + (kind == LogKind::GuestError ? "guest error: " : "") + text);
}

}  // namespace sim
