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

// A document changed by a write answers every look-up as the new text taken apart afresh
// does, through rewrites that lengthen and shorten a line, new keys and new groups, in files
// with and without a final line ending, a lone carriage return or a byte order mark.
TEST(IniText, AChangedDocumentReadsAsItsTextTakenApartAgain)
{
    const char* texts[] = {
        "",
        "[s]",
        "[s]\r",
        "\xEF\xBB\xBF[s]\r\nk=1\r\n[t]\r\nk=2",
        "top=0\n[s]\nk=1\n\nnote\n[S]\nk=9\nj=3\n[t]\nk=2\n",
        "[a]\nx=1\n[b\ny=2\n[a]\nz=3",
    };
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } writes[] = {
        {"s", "k", "a longer value than before"}, {"s", "k", ""},  {"S", "j", "4"},
        {"t", "new", "5"},                        {"u", "k", "6"}, {"a", "z", "7"},
        {"b", "y", "8"},                          {"u", "w", "9"}, {"s", "k", "10"},
    };
    const char* sections[] = {"s", "S", "t", "u", "a", "b", "x"};
    const char* keys[] = {"k", "j", "new", "w", "x", "y", "z", "top"};
    for (const char* text : texts) {
        ini::Document changed{std::string(text)};
        for (const auto& write : writes) {
            SCOPED_TRACE(std::string(text) + " then " + write.section + "/" + write.key);
            const std::string expected =
                ini::with_value(changed.text(), write.section, write.key, write.value);
            changed = changed.with_value(write.section, write.key, write.value);
            ASSERT_EQ(changed.text(), expected);
            const ini::Document fresh(expected);
            EXPECT_EQ(changed.section_names(), fresh.section_names());
            for (const char* section : sections) {
                for (const char* key : keys)
                    EXPECT_EQ(changed.find_value(section, key), fresh.find_value(section, key))
                        << section << "/" << key;
            }
        }
    }
}
