/*
 * Parses the text of an installation file into sections of keyed or plain value lines. load reads
 * the bytes and hands them to parse, where logicalLines removes comments and joins continuations,
 * and fields then splits each line into key and values. Section headers are sorted out first and
 * [Strings] is read next, so that tokens can be replaced whatever the order of sections. Names are
 * stored and looked up in folded form, which makes them case-insensitive. The first fault ends
 * parsing with nullopt and a message in *error, which must not be null.
 */
#include "inf_file.h"

#include <fstream>
#include <sstream>

namespace machine::inf {

namespace {

// The platform's limit on a section name.
constexpr size_t kMaxSectionName = 255;

// number is that of the first physical line, so an error found in a joined line points to where it
// starts.
struct RawLine {
    unsigned number;
    std::string text;  // continuation joined, comment and outer blanks removed
};

// '\r' counts as blank, so the line ends of a CRLF file vanish when the line is trimmed.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string trimmed(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

// Strips the comment of one physical line; false on an unterminated quote.
bool stripComment(std::string_view line, std::string& out)
{
    bool quoted = false;
    out.clear();
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;  // "" inside quotes toggles twice: still quoted
        else if (c == ';' && !quoted)
            break;
        // Quotes stay in the text, since fields still needs them to tell quoted commas from
        // separators.
        out += c;
    }
    return !quoted;
}

// Splits the text into logical lines. A NUL byte is refused: the platform's
// INF files are text.
bool logicalLines(std::string_view text, const File& file, std::vector<RawLine>& out, std::string* error)
{
    unsigned number = 0;
    std::string pending;
    unsigned pendingStart = 0;
    bool continuing = false;
    size_t pos = 0;
    while (pos < text.size()) {  // the end of a last line end starts no line
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view physical = text.substr(pos, end - pos);
        ++number;
        if (physical.find('\0') != std::string_view::npos) {
            *error = file.where(number) + "a NUL character";
            return false;
        }
        std::string code;
        if (!stripComment(physical, code)) {
            *error = file.where(number) + "a quote is not closed";
            return false;
        }
        std::string t = trimmed(code);
        if (!continuing)
            pendingStart = number;
        // Tested after comment and blanks are gone, so a backslash followed by a comment still
        // continues. A quoted value such as "C:\" ends in its quote and does not. "A, \" followed
        // by "B" gives "A, B".
        continuing = !t.empty() && t.back() == '\\';
        if (continuing)
            t.pop_back();
        pending += t;
        // An empty or comment-only line after a continuation ends it, because its trimmed text has
        // no backslash.
        if (!continuing) {
            std::string done = trimmed(pending);
            // Empty lines are dropped here; parse relies on that when it takes the front and back
            // of the text.
            if (!done.empty())
                out.push_back({pendingStart, done});
            pending.clear();
        }
        pos = end + 1;
    }
    if (continuing) {
        *error = file.where(pendingStart) + "the line continues past the end of the file";
        return false;
    }
    return true;
}

using Strings = std::map<std::string, std::string>;

// Splits a logical line into its key and values, unquoting each field and
// substituting %key% tokens from `strings` (none when null).
bool fields(const RawLine& raw, const Strings* strings, const File& file, Line& line, std::string* error)
{
    line.number = raw.number;
    std::vector<std::string> out;
    std::string field;
    bool quoted = false, sawQuote = false;
    bool keyDone = false;
    // A field that had quotes keeps its blanks, an unquoted one is trimmed. sawQuote is reset
    // because it describes the current field only.
    auto finish = [&]() {
        out.push_back(sawQuote ? field : trimmed(field));
        field.clear();
        sawQuote = false;
    };
    const std::string& s = raw.text;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            // A doubled quote inside quotes is one literal quote: "say ""hi""" yields say "hi".
            // The extra step skips the second of the pair.
            if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                if (!quoted && !sawQuote)
                    field = trimmed(field);  // blanks before an opening quote
                quoted = !quoted;
                sawQuote = true;
            }
        } else if (c == '%' && strings) {
            size_t close = s.find('%', i + 1);
            if (close == std::string::npos) {
                *error = file.where(raw.number) + "a '%' without its closing '%'";
                return false;
            }
            std::string key = s.substr(i + 1, close - i - 1);
            if (key.empty()) {
                field += '%';
            } else if (key.find_first_not_of("0123456789") == std::string::npos) {
                field += '%' + key + '%';  // a directory id, resolved by the installer
            } else {
                auto it = strings->find(folded(key));
                if (it == strings->end()) {
                    *error = file.where(raw.number) + "the string %" + key + "% is not defined in [Strings]";
                    return false;
                }
                // The text goes straight into the field and is not scanned again, so a comma or
                // quote in a string does not split the value.
                field += it->second;
            }
            i = close;
        } else if (quoted) {
            // Only an '=' in the first field ends a key. In "a = b=c" the key is a and the value
            // is "b=c".
            field += c;
        } else if (c == '=' && !keyDone && out.empty()) {
            line.hasKey = true;
            line.key = sawQuote ? field : trimmed(field);
            field.clear();
            sawQuote = false;
            keyDone = true;
        } else if (c == ',') {
            finish();
        } else if (sawQuote && !blank(c)) {
            *error = file.where(raw.number) + "text after a closing quote";
            return false;
        } else if (!sawQuote) {
            // After a closing quote only blanks get this far, and they are dropped.
            field += c;
        }
    }
    if (quoted) {
        *error = file.where(raw.number) + "a quote is not closed";
        return false;
    }
    // Runs even when nothing follows the last separator, so values has at least one entry: "key ="
    // gives one empty value and "a," gives two values.
    finish();
    if (line.hasKey && line.key.empty()) {
        *error = file.where(raw.number) + "an empty key before '='";
        return false;
    }
    // A line without '=' and with one empty field holds nothing: the
    // stripped line was not empty, so this is a lone pair of quotes.
    line.values = std::move(out);
    return true;
}

}  // namespace

// Folds ASCII letters only and keeps the length; other bytes, such as those of UTF-8 text, compare
// exactly.
std::string folded(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The pointer leads into this File and is valid only as long as it lives.
const Section* File::section(std::string_view name) const
{
    auto it = sections_.find(folded(name));
    return it == sections_.end() ? nullptr : &it->second;
}

// The first line with the key wins. Null means that either the section or the key is missing.
const Line* File::entry(std::string_view section, std::string_view key) const
{
    const Section* s = this->section(section);
    if (!s)
        return nullptr;
    std::string k = folded(key);
    for (const Line& line : s->lines)
        if (line.hasKey && folded(line.key) == k)
            return &line;
    return nullptr;
}

std::string File::where(unsigned line) const { return name_ + ":" + std::to_string(line) + ": "; }

std::optional<File> parse(std::string_view text, const std::string& fileName, std::string* error)
{
    File file;
    // Set before anything can fail, because where() puts this name into the messages.
    file.name_ = fileName;
    std::vector<RawLine> raw;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);  // a UTF-8 byte order mark
    // entries below keeps pointers into raw, so raw must not change once this has filled it.
    if (!logicalLines(text, file, raw, error))
        return std::nullopt;

    // Sections first, so that [Strings] may follow the lines that use it.
    std::vector<std::pair<std::string, const RawLine*>> entries;  // folded section, line
    std::string current;
    bool inSection = false;
    for (const RawLine& r : raw) {
        if (r.text.front() == '[') {
            if (r.text.back() != ']') {
                *error = file.where(r.number) + "a section name without its closing ']'";
                return std::nullopt;
            }
            std::string name = trimmed(std::string_view(r.text).substr(1, r.text.size() - 2));
            if (name.empty() || name.find_first_of("[]\"%") != std::string::npos) {
                *error = file.where(r.number) + "a malformed section name";
                return std::nullopt;
            }
            if (name.size() > kMaxSectionName) {
                *error = file.where(r.number) + "a section name longer than 255 characters";
                return std::nullopt;
            }
            current = folded(name);
            // A section that appears twice is merged: try_emplace keeps the first one with its
            // spelling, and later lines are added to it. A header without lines still creates a
            // section.
            file.sections_.try_emplace(current, Section{name, {}});
            inSection = true;
            continue;
        }
        if (!inSection) {
            *error = file.where(r.number) + "a line before the first section";
            return std::nullopt;
        }
        entries.emplace_back(current, &r);
    }

    Strings strings;
    for (auto& [section, r] : entries) {
        if (section != "strings")
            continue;
        Line line;
        // The null strings mean that a [Strings] text cannot refer to another string.
        if (!fields(*r, nullptr, file, line, error))
            return std::nullopt;
        if (!line.hasKey || line.values.size() != 1) {
            *error = file.where(r->number) + "a [Strings] line must be key = text";
            return std::nullopt;
        }
        // The key is folded first, so two spellings that differ in case count as a duplicate.
        if (!strings.emplace(folded(line.key), line.values[0]).second) {
            *error = file.where(r->number) + "the string " + line.key + " is defined twice";
            return std::nullopt;
        }
    }
    // Goes over every entry in file order, [Strings] included, so that section can be looked up
    // like the others. Its lines are again read without substitution.
    for (auto& [section, r] : entries) {
        Line line;
        if (!fields(*r, section == "strings" ? nullptr : &strings, file, line, error))
            return std::nullopt;
        file.sections_[section].lines.push_back(std::move(line));
    }
    return file;
}

std::optional<File> load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": the installation file cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The input stream is checked, not the output: copying an empty file sets the fail bit on
    // text. Such a file parses to a File without sections.
    if (in.bad()) {
        *error = path + ": the installation file cannot be read";
        return std::nullopt;
    }
    return parse(text.str(), path, error);
}

}  // namespace machine::inf
