// The card's messages: each one goes to the log sink the card was created
// with, prefixed with the card's bus and slot. Guest errors are what a driver
// did wrong (a bad bus address, a bad descriptor); host errors are the
// simulation's own trouble (a flash file that cannot be used).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "sim/card.h"

namespace sim {

class CardLog {
public:
    CardLog(LogSink sink, uint32_t busNumber, uint32_t slot);

    void guestError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void hostError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    uint64_t guestErrors() const { return guestErrors_; }

private:
    void emit(LogKind kind, const char* format, va_list ap) const;

    LogSink sink_;
    std::string prefix_;
    mutable uint64_t guestErrors_ = 0;  // counted under the card's lock
};

}  // namespace sim
