#pragma once
// Reading fields out of console output and configuration files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Lines as they end at a line feed; a carriage return before it stays in the line.
std::vector<std::string> split_lines(const std::string& text);

// Every field between separators, empty ones included.
std::vector<std::string> split_fields(const std::string& line, char separator);

// Words between runs of blanks, tabs, carriage returns and line feeds.
std::vector<std::string> split_words(const std::string& line);

// Without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string trim_blanks(const std::string& text);

// A whole decimal number from 0 to 4294967295, blanks around it allowed; nothing for a
// sign, another character or a number out of range.
std::optional<uint32_t> parse_decimal_u32(const std::string& text);

// A port: a whole decimal number from 1 to 65535.
std::optional<uint16_t> parse_port(const std::string& text);

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b);

// Letters, digits, '_', '-' and '.', at least one character, and not only dots: a name
// that can stand inside a file name without naming another folder.
bool is_safe_name_part(const std::string& text);
