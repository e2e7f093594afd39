#pragma once
// INI text as private-profile files hold it, worked on in memory.

#include <optional>
#include <string>
#include <vector>

namespace platform::ini_text {

bool equal_ignoring_case(const std::string& a, const std::string& b);

std::vector<std::string> section_names(const std::string& text);

// The raw value of the first `key` line in a `section` group, trimmed of blanks.
std::optional<std::string> find_value(const std::string& text, const std::string& section,
                                      const std::string& key);

// A value in one pair of matching quotation marks loses them.
std::string unquote(const std::string& value);

// Names and values that fit on one INI line without changing its meaning.
bool is_valid_entry(const std::string& section, const std::string& key, const std::string& value);

// The text with `key` set to `value`: the existing line is rewritten in place, a new key
// goes after the last line of its group, a new group at the end. Other bytes stay.
std::string with_value(const std::string& text, const std::string& section,
                       const std::string& key, const std::string& value);

}  // namespace platform::ini_text
