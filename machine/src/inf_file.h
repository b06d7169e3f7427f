// Reading an installation (INF) file in the platform's form: named sections
// of lines, each line an optional key before '=' and comma-separated values.
// Comments run from ';' to the line end; a '\' as the last character of a
// line continues it on the next; "..." quotes a value ("" inside is one
// quote); %key% is replaced by the key's text from [Strings] (%% is a
// percent sign, %N% with N all digits is a directory id and stays as it is).
// Section names, keys and string keys compare without case; sections of the
// same name are one section. The text is UTF-8 (a byte order mark is
// skipped); a NUL byte, as in a UTF-16 file, is refused. Every fault is
// refused with "FILE:LINE: reason".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine::inf {

struct Line {
    unsigned number = 0;  // the line's first physical line, 1-based
    bool hasKey = false;
    std::string key;      // substituted and unquoted, as the values
    std::vector<std::string> values;
};

struct Section {
    std::string name;  // as first written
    std::vector<Line> lines;
};

class File {
public:
    const std::string& name() const { return name_; }
    // The section, or null; the name compares without case.
    const Section* section(std::string_view name) const;
    // The first line of the section whose key is `key`, or null.
    const Line* entry(std::string_view section, std::string_view key) const;
    // "FILE:LINE: " for messages about a line of this file.
    std::string where(unsigned line) const;

private:
    friend std::optional<File> parse(std::string_view, const std::string&, std::string*);
    std::string name_;
    std::map<std::string, Section> sections_;  // by folded name
};

// The text of a whole file; fileName only names it in messages.
std::optional<File> parse(std::string_view text, const std::string& fileName, std::string* error);
// Reads and parses a file; a file that cannot be read is refused by name.
std::optional<File> load(const std::string& path, std::string* error);

std::string folded(std::string_view s);

}  // namespace machine::inf
