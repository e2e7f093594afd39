/*
 * Thin wrappers over the platform's profile (ini) and filesystem helpers. Every read is cut to
 * what a 65535-byte buffer, including its terminating zero, can give back. A write first creates
 * the file, and its folders, when the file is missing. Directories are created recursively, with
 * each result logged.
 */
#include "device/ini.h"

#include "platform/filesystem.h"
#include "platform/log.h"
#include "platform/profile.h"
#include "platform/text.h"

using platform::log::Subsystem;

namespace {

constexpr size_t kValueLimit = 65535 - 1;  // the buffer holds the terminating zero too

}  // namespace

bool get_directory_of(const std::string& path, std::string& out)
{
    return platform::split_directory(path, out);
}

std::string get_user_profile_dir() { return platform::user_profile_dir(); }

std::vector<std::string> ini_section_names(const std::string& file)
{
    return platform::profile::section_names(file);
}

namespace {

// What the platform's 65535-byte buffer gives back.
std::string cut_to_buffer(std::string value)
{
    // A 70000-byte value comes back as its first 65534 bytes.
    if (value.size() > kValueLimit)
        value.resize(kValueLimit);
    return value;
}

}  // namespace

std::string ini_read(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& fallback)
{
    // The fallback is used only when the key is absent, and it is cut the same way.
    return cut_to_buffer(platform::profile::read(file, section, key).value_or(fallback));
}

std::string IniSnapshot::read(const std::string& section, const std::string& key,
                              const std::string& fallback) const
{
    // Reads the stored snapshot rather than the file, with the same cut and the same fallback
    // rule.
    return cut_to_buffer(snapshot_.read(section, key).value_or(fallback));
}

bool ini_write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value)
{
    if (!platform::path_exists(file)) {
        std::string folder;
        // A bare file name gives an empty folder, and no folder is created.
        if (get_directory_of(file, folder) && !folder.empty())
            create_directory(folder);
        // Exclusive: a file another writer made in the meantime is kept as it is.
        platform::create_new_file(file);
    }
    // The write is attempted even when creating the folder or the file failed; its result alone is
    // returned.
    return platform::profile::write(file, section, key, value);
}

std::wstring utf8_to_wide(const std::string& text) { return platform::utf8_to_wide(text); }

bool create_directory(const std::string& path)
{
    switch (platform::make_directory(path)) {
    case platform::MakeDirResult::Created:
        platform::log::info(Subsystem::system) << "Created directory: " << path;
        return true;
    case platform::MakeDirResult::AlreadyExists:
        return true;
    case platform::MakeDirResult::ParentMissing: {
        const size_t sep = path.find_last_of("\\/");
        // When the parent is missing, the path is cut at its last separator, that folder is
        // created recursively, and the original is tried once more. For "a/b/c" with none present,
        // "a" is made first, then "a/b", then "a/b/c". A separator at position 0, as in "/x", ends
        // the recursion.
        if (sep != std::string::npos && sep > 0 && create_directory(path.substr(0, sep))) {
            const auto again = platform::make_directory(path);
            if (again == platform::MakeDirResult::Created ||
                again == platform::MakeDirResult::AlreadyExists)
                return true;
        }
        break;
    }
    case platform::MakeDirResult::Failed:
        break;
    }
    // Each recursion level that fails logs its own path, so a deep failure logs one line per
    // level.
    platform::log::error(Subsystem::system) << "Failed to create directory: " << path;
    return false;
}
