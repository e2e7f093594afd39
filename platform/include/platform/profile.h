#pragma once
// Private-profile (INI) files: section and key names match without regard to letter case,
// values are raw bytes of one line, and a write changes only the line it concerns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::profile {

// Section names in file order; empty when the file is missing or has none.
std::vector<std::string> section_names(const std::string& file);

// The value of `key` in `section`; nullopt when the file, section or key is missing.
// An empty value gives "". A value enclosed in one pair of matching quotation marks is
// returned without them.
std::optional<std::string> read(const std::string& file, const std::string& section,
                                const std::string& key);

// How many times this process has taken the file's text apart for section_names and read
// (where it keeps a file's parsed text while the file stays the same; 0 where the
// system's own functions read the files).
std::uint64_t parse_count(const std::string& file);

// How many times this process has read the file's whole text for section_names and read,
// to take it apart or to check it against the parsed text it keeps (0 where the system's
// own functions read the files).
std::uint64_t text_reads(const std::string& file);

// Writes one key, adding the section and key when missing. Every other line of the file
// keeps its bytes. A value with blanks at either end or enclosed in quotation marks is
// written in quotation marks, so that `read` gives back exactly `value`. False when the
// file cannot be written.
bool write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value);

// A file read once for many look-ups, with the answers of section_names and read; for a
// missing file, no sections and no values.
class Snapshot {
public:
    explicit Snapshot(const std::string& file);
    ~Snapshot();
    Snapshot(Snapshot&&) noexcept;
    Snapshot& operator=(Snapshot&&) noexcept;

    const std::vector<std::string>& section_names() const;
    std::optional<std::string> read(const std::string& section, const std::string& key) const;

private:
    struct Parsed;
    std::unique_ptr<const Parsed> parsed_;
};

}  // namespace platform::profile
