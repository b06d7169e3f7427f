// The installation file reader on small texts: what well-formed lines
// become, and every malformed form refused with its line.
#include <gtest/gtest.h>

#include "inf_file.h"

namespace {

using machine::inf::parse;

// One text and the single line expected from it. The other lines of the text are there only to
// influence that one.
struct Good {
    const char* what;
    const char* text;
    const char* section;
    // Counts from zero over the lines the section keeps, across repeated headers. Comments, blank
    // lines and headers do not count: in "[A] x=1 [B] [a] y=2", one item to a line, y is index 1
    // of section A.
    unsigned index;  // line of the section
    unsigned number;  // its physical line
    // "No key" differs from an empty key, which the reader refuses, hence a null pointer and not
    // "".
    const char* key;  // null: no key
    std::vector<std::string> values;
};

TEST(InfFile, WellFormedLinesBecomeKeysAndValues)
{
    // Quoting, substitution and splitting interact: a substituted string that contains a comma,
    // such as "N, 1", stays one value, so values are split by the commas written in the line, not
    // by those a string brings in.
    const Good cases[] = {
        {"key and values", "[A]\nk = a, b ,c\n", "A", 0, 2, "k", {"a", "b", "c"}},
        {"no key", "[A]\nHKLM, Sub\\Key, Name, , 5\n", "A", 0, 2, nullptr, {"HKLM", "Sub\\Key", "Name", "", "5"}},
        {"section names without case", "[Ver]\nx=1\n", "vER", 0, 2, "x", {"1"}},
        {"same section twice is one", "[A]\nx=1\n[B]\n[a]\ny=2\n", "A", 1, 5, "y", {"2"}},
        {"comment and blank lines", "; head\n\n[A] ; note\n  k = v ; tail\n", "A", 0, 4, "k", {"v"}},
        {"quotes keep blanks, commas and semicolons", "[A]\nk = \" a, b; c \"\n", "A", 0, 2, "k", {" a, b; c "}},
        {"doubled quote inside quotes", "[A]\nk = \"say \"\"hi\"\"\"\n", "A", 0, 2, "k", {"say \"hi\""}},
        {"quoted key", "[A]\n\"my key\" = v\n", "A", 0, 2, "my key", {"v"}},
        {"equals in a later value", "[A]\nk = a=b, c\n", "A", 0, 2, "k", {"a=b", "c"}},
        {"string substitution", "[A]\nk = %Name%, x%Name%y\n[Strings]\nname = \"N, 1\"\n", "A", 0, 2, "k",
         {"N, 1", "xN, 1y"}},
        {"substitution inside quotes", "[A]\nk = \"<%n%>\"\n[Strings]\nn=v\n", "A", 0, 2, "k", {"<v>"}},
        {"substituted key", "[A]\n%D% = s, id\n[Strings]\nD = \"VELMORA OSTREL\"\n", "A", 0, 2, "VELMORA OSTREL",
         {"s", "id"}},
        {"percent sign and directory id", "[A]\nk = 100%%, %13%\\x.sys\n", "A", 0, 2, "k", {"100%", "%13%\\x.sys"}},
        {"strings are not substituted", "[Strings]\na = \"%b%\"\n", "Strings", 0, 2, "a", {"%b%"}},
        {"continued line keeps its first number", "[A]\nk = a, \\\n    b, \\\n c\nz = 1\n", "A", 0, 2, "k",
         {"a", "b", "c"}},
        {"line after a continuation", "[A]\nk = a, \\\n b\nz = 1\n", "A", 1, 4, "z", {"1"}},
        {"carriage returns", "[A]\r\nk = v\r\n", "A", 0, 2, "k", {"v"}},
        {"empty values", "[A]\nk = , ,\n", "A", 0, 2, "k", {"", "", ""}},
        {"no final line end", "[A]\nk = v", "A", 0, 2, "k", {"v"}},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[A]\nk = v\n", "A", 0, 2, "k", {"v"}},
    };
    for (const Good& c : cases) {
        std::string error;
        auto file = parse(c.text, "t.inf", &error);
        ASSERT_TRUE(file) << c.what << ": " << error;
        const auto* section = file->section(c.section);
        ASSERT_NE(section, nullptr) << c.what;
        // Fatal, since the next statement indexes the section's lines.
        ASSERT_GT(section->lines.size(), c.index) << c.what;
        const auto& line = section->lines[c.index];
        EXPECT_EQ(line.number, c.number) << c.what;
        EXPECT_EQ(line.hasKey, c.key != nullptr) << c.what;
        // The key is compared only when one is expected, because a null pointer cannot be compared
        // with a string.
        if (c.key) {
            EXPECT_EQ(line.key, c.key) << c.what;
        }
        // Compares the whole list, so the number of values counts too: "k = , ," must give three
        // empty values, one more than its commas.
        EXPECT_EQ(line.values, c.values) << c.what;
    }
}

TEST(InfFile, MalformedTextIsRefusedNamingFileAndLine)
{
    // Messages are compared whole, so wording, file name and line are all fixed. The line is where
    // the fault is noticed: an undefined string at its use, a duplicate at its second definition,
    // an unfinished continuation at the line where it began.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"k = v\n[A]\n", "t.inf:1: a line before the first section"},
        {"; c\n[A\nk=v\n", "t.inf:2: a section name without its closing ']'"},
        {"[]\n", "t.inf:1: a malformed section name"},
        {"[A]]\n", "t.inf:1: a malformed section name"},
        {"[A]\nk = \"open\n", "t.inf:2: a quote is not closed"},
        {"[A]\nk = \"a\"b\n", "t.inf:2: text after a closing quote"},
        {"[A]\n = v\n", "t.inf:2: an empty key before '='"},
        {"[A]\nk = %undefined%\n[Strings]\nx=1\n", "t.inf:2: the string %undefined% is not defined in [Strings]"},
        {"[A]\n\nk = 50%\n", "t.inf:3: a '%' without its closing '%'"},
        {"[Strings]\na = 1\nA = 2\n", "t.inf:3: the string A is defined twice"},
        {"[Strings]\na = 1, 2\n", "t.inf:2: a [Strings] line must be key = text"},
        {"[Strings]\njust text\n", "t.inf:2: a [Strings] line must be key = text"},
        {"[A]\nk = a, \\\n", "t.inf:2: the line continues past the end of the file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.text, "t.inf", &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // The length is given because a string built from the literal alone would stop at the NUL. The
    // 12 counts every character, including the NUL and both line ends, and must follow any change
    // to the text.
    EXPECT_FALSE(parse(std::string("[A]\nk = a\0b\n", 12), "t.inf", &error));
    EXPECT_EQ(error, "t.inf:2: a NUL character");
    // Builds "[", 300 x's, "]" and a line end, so the name is well over the limit of 255 and
    // otherwise well formed.
    EXPECT_FALSE(parse(std::string(300, 'x').insert(0, "[").append("]\n"), "t.inf", &error));
    EXPECT_EQ(error, "t.inf:1: a section name longer than 255 characters");
}

TEST(InfFile, AMissingFileIsRefusedByName)
{
    std::string error;
    // Nothing was read, so the message has no line number and gives the path as it was passed.
    EXPECT_FALSE(machine::inf::load("/nonexistent/ostrel.inf", &error));
    EXPECT_EQ(error, "/nonexistent/ostrel.inf: the installation file cannot be read");
}

}  // namespace
