#pragma once
// INI text as private-profile files hold it, worked on in memory.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::ini_text {

// Letter case of ASCII letters aside.
bool equal_ignoring_case(const std::string& a, const std::string& b);

// Group names in file order, each once (the first spelling of names that differ only in
// letter case).
std::vector<std::string> section_names(const std::string& text);

// A whole text taken apart in one pass: what section_names and find_value give, for any
// number of look-ups. It keeps the text and a small index of its key lines, so it costs
// little more than the text itself, whatever the text's lines are.
class Document {
public:
    explicit Document(std::string text);
    const std::vector<std::string>& section_names() const { return sections_; }
    std::optional<std::string> find_value(const std::string& section,
                                          const std::string& key) const;
    const std::string& text() const { return text_; }
    // The document of with_value(text(), section, key, value), made from this one's index
    // without taking the new text apart again.
    Document with_value(const std::string& section, const std::string& key,
                        const std::string& value) const;

private:
    Document() = default;

    struct KeyLine {
        std::uint32_t section;   // index into the groups' ids
        std::uint32_t key_hash;  // of the lower-case key
        std::uint64_t begin;     // first byte of the line
        bool operator<(const KeyLine& o) const;
    };

    std::string text_;
    std::vector<std::string> sections_;
    std::unordered_map<std::string, std::uint32_t> section_ids_;  // lower-case name -> id
    std::vector<KeyLine> keys_;  // sorted; lines of one key in file order
};

// The raw value of the first `key` line in a `section` group, trimmed of blanks.
std::optional<std::string> find_value(const std::string& text, const std::string& section,
                                      const std::string& key);

// A value in one pair of matching quotation marks loses them.
std::string unquote(const std::string& value);

// The value as it goes into the file so that it reads back exactly: enclosed in quotation
// marks when reading would otherwise trim its blanks or take off its own enclosing marks.
std::string quote_for_file(const std::string& value);

// Names and values that fit on one INI line without changing its meaning.
bool is_valid_entry(const std::string& section, const std::string& key, const std::string& value);

// The text with `key` set to `value`: the existing line is rewritten in place, a new key
// goes after the last line of its group, a new group at the end. Other bytes stay.
std::string with_value(const std::string& text, const std::string& section,
                       const std::string& key, const std::string& value);

}  // namespace platform::ini_text
