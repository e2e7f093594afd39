#include "device/ini.h"

#include <iostream>

#include "platform/filesystem.h"
#include "platform/profile.h"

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

std::string ini_read(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& fallback)
{
    std::string value = platform::profile::read(file, section, key).value_or(fallback);
    if (value.size() > kValueLimit)
        value.resize(kValueLimit);
    return value;
}

bool ini_write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value)
{
    if (!platform::path_exists(file)) {
        std::string folder;
        if (get_directory_of(file, folder) && !folder.empty())
            create_directory(folder);
        // Exclusive: a file another writer made in the meantime is kept as it is.
        platform::create_new_file(file);
    }
    return platform::profile::write(file, section, key, value);
}

std::wstring utf8_to_wide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        const unsigned char c = byte(i);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            bool ok = i + len <= n;
            char32_t v = c & (0xFF >> (len + 1));
            for (size_t k = 1; ok && k < len; ++k) {
                ok = (byte(i + k) & 0xC0) == 0x80;
                v = (v << 6) | (byte(i + k) & 0x3F);
            }
            static const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= min_for_len[len] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
            } else {
                len = 1;
            }
        }
        if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += len;
    }
    return out;
}

bool create_directory(const std::string& path)
{
    switch (platform::make_directory(path)) {
    case platform::MakeDirResult::Created:
        std::cout << "Created directory: " << path << std::endl;
        return true;
    case platform::MakeDirResult::AlreadyExists:
        return true;
    case platform::MakeDirResult::ParentMissing: {
        const size_t sep = path.find_last_of("\\/");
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
    std::cerr << "Failed to create directory: " << path << std::endl;
    return false;
}
