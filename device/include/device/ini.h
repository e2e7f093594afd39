#pragma once
// INI files through the platform's private-profile functions, and the path helpers they use.

#include <string>
#include <vector>

#include "platform/profile.h"

// Drive and folder of `path` (ending with its separator); false when the path is too long
// to split, leaving `out` unchanged.
bool get_directory_of(const std::string& path, std::string& out);

// The current user's profile folder; empty when unknown.
std::string get_user_profile_dir();

std::vector<std::string> ini_section_names(const std::string& file);

// Values longer than 65534 bytes are cut, as the platform's 65535-byte buffer does.
std::string ini_read(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& fallback);

// One INI file read once, for walks over many sections: the answers of ini_section_names
// and ini_read without reading the file again for each.
class IniSnapshot {
public:
    explicit IniSnapshot(const std::string& file) : snapshot_(file) {}
    const std::vector<std::string>& section_names() const { return snapshot_.section_names(); }
    std::string read(const std::string& section, const std::string& key,
                     const std::string& fallback) const;

private:
    platform::profile::Snapshot snapshot_;
};

// Creates the folder and an empty file first when the file is missing.
bool ini_write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value);

// UTF-8 to the platform's wide text (UTF-16 on Windows); invalid bytes become U+FFFD.
std::wstring utf8_to_wide(const std::string& text);

// True when the folder exists afterwards; missing parents are created too.
bool create_directory(const std::string& path);
