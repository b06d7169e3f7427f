// The host's side of DbgPrint: every call is one message of the log sink.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nthost::log {

// Messages in the order they were printed (each one DbgPrint call, its line
// end included when the caller wrote one).
std::vector<std::string> messages();
// Everything printed, concatenated.
std::string text();
// True when some message contains the fragment.
bool contains(std::string_view fragment);
size_t count(std::string_view fragment);
void clear();
// One message of the host's own (the machine, its simulated devices) into
// the same sink as DbgPrint, written as it stands.
void write(std::string message);
// Also append every message to this file (empty path: stop). The machine
// writes its log this way.
void setFile(const std::string& path);
// Also write every message to standard error.
void setEcho(bool on);
// Keep the messages in memory for messages(), text(), contains() and count()
// (on at start). A long-running process that writes its log to a file or to
// standard error turns it off, so that the log does not grow its memory.
void setKept(bool on);

}  // namespace nthost::log
