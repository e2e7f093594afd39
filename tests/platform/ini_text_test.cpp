#include "ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ini = platform::ini_text;

namespace {

struct Case {
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> value;
};

// Every search for ']' and '=' ends with its line.
const Case kCases[] = {
    {"[s\nk=v\n", "s", "k", "v"},                      // header without ']'
    {"[s\nk=v\n]\n", "s", "k", "v"},                   // ... and a ']' on a later line
    {"[s]x]\nk=v\n", "s", "k", "v"},                   // the first ']' ends the name
    {"[s]\r\n k = v \r\n", "s", "k", "v"},             // CRLF, blanks around
    {"\t[s]\t\nk\t=\tv\n", "s", "k", "v"},
    {"[s]\nnote\nk=v\n", "s", "k", "v"},               // a line without '='
    {"[s]\nnote\nk=v\n", "s", "note", std::nullopt},
    {"[s]\nk\n=v\n", "s", "k", std::nullopt},          // '=' of the next line
    {"[s]\nk\r\n=v\r\n", "s", "", "v"},
    {"[s]\nk=a=b\n", "s", "k", "a=b"},
    {"[s]\nk=1\nK=2\n", "s", "K", "1"},                // the first line of a key wins
    {"[s]\nk=1\n[S]\nk=2\n", "S", "k", "1"},
    {"k=0\n[s]\nk=1", "s", "k", "1"},                  // no group yet; unended last line
    {"[s]\nk=1\r", "s", "k", "1"},
    {"\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "1"},
    {"[s]\n[t\nk=1\n", "s", "k", std::nullopt},
    {"[s]\n[t\nk=1\n", "t", "k", "1"},
    {"[s]\n\n\r\n\n\nk=1\n", "s", "k", "1"},
    {"[s]\nk=\n", "s", "k", ""},
    {"[s]\nk=1\n", "x", "k", std::nullopt},
};

}  // namespace

TEST(IniText, ValuesAreFoundWithinTheirLines)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ini::Document(c.text).find_value(c.section, c.key), c.value);
        EXPECT_EQ(ini::find_value(c.text, c.section, c.key), c.value);
    }
}

TEST(IniText, GroupsAndWritesKeepToTheirLines)
{
    EXPECT_EQ(ini::section_names("[a\nk=1\n[b]]\n[A]\n"), (std::vector<std::string>{"a", "b"}));
    const std::pair<const char*, const char*> writes[] = {
        {"[s]\nnote\n", "[s]\nnote\nk=v\n"},
        {"[s\n[t]\nk=1\n", "[s\nk=v\n[t]\nk=1\n"},
        {"[s]\r\nk\r\n=1\r\n", "[s]\r\nk\r\n=1\r\nk=v\r\n"},
        {"[s]\nk=1\n\n\n", "[s]\nk=v\n\n\n"},
    };
    for (const auto& [before, after] : writes)
        EXPECT_EQ(ini::with_value(before, "s", "k", "v"), after) << before;
}
