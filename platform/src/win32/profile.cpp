/*
 * Reads and writes INI entries through the wide Windows profile calls, opening the file by path on
 * every call. File names are anchored to the working folder, and section names, key names and
 * values pass through the ANSI code page. read tells a missing key from an empty one, and write
 * validates and quotes the value and skips the write when the file already holds it.
 */
#include "platform/profile.h"

#include <windows.h>

#include <vector>

#include "ini_text.h"
#include "win_text.h"

namespace platform::profile {
namespace {

// Buffer length in wide characters for every profile call here; a longer result comes back cut to
// fit.
constexpr DWORD kBufferSize = 65535;

// A bare file name would be looked for in the Windows folder; the callers mean the
// working folder, as every other file call does.
std::wstring profile_path(const std::string& file)
{
    std::wstring path = win32::widen(file);
    const bool has_folder = path.find_first_of(L"\\/") != std::wstring::npos;
    // A drive-relative name such as "C:x.ini" keeps its drive unchanged, while "x.ini" becomes
    // ".\x.ini".
    const bool has_drive = path.size() >= 2 && path[1] == L':';
    if (!path.empty() && !has_folder && !has_drive)
        path = L".\\" + path;
    return path;
}

std::wstring read_string(const std::wstring& section, const std::wstring& key,
                         const wchar_t* fallback, const std::wstring& path)
{
    std::vector<wchar_t> buffer(kBufferSize);
    const DWORD n = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback,
                                               buffer.data(), kBufferSize, path.c_str());
    // n counts the characters copied, without the closing null.
    return std::wstring(buffer.data(), n);
}

}  // namespace

std::vector<std::string> section_names(const std::string& file)
{
    std::vector<wchar_t> buffer(kBufferSize);
    const DWORD n =
        ::GetPrivateProfileSectionNamesW(buffer.data(), kBufferSize, profile_path(file).c_str());
    std::vector<std::string> names;
    const wchar_t* p = buffer.data();
    // The names come back as null-terminated strings one after another, ended by an empty one; n
    // bounds the walk as well.
    const wchar_t* end = buffer.data() + std::min<DWORD>(n, kBufferSize);
    while (p < end && *p) {
        const std::wstring name(p);
        names.push_back(win32::to_ansi(name));
        p += name.size() + 1;
    }
    return names;
}

std::optional<std::string> read(const std::string& file, const std::string& section,
                                const std::string& key)
{
    const std::wstring path = profile_path(file);
    const std::wstring wsection = win32::from_ansi(section);
    const std::wstring wkey = win32::from_ansi(key);
    std::wstring value = read_string(wsection, wkey, L"", path);
    if (value.empty()) {
        // Empty, or not there: a second default tells the two apart.
        if (read_string(wsection, wkey, L"?", path) == L"?")
            return std::nullopt;
    }
    return win32::to_ansi(value);
}

std::uint64_t parse_count(const std::string&) { return 0; }

std::uint64_t text_reads(const std::string&) { return 0; }

bool write(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value)
{
    if (!ini_text::is_valid_entry(section, key, value))
        return false;
    // The file holds the value already: nothing to write.
    if (read(file, section, key) == value)
        return true;
    // A missing key reads as nullopt, which never equals value, so it is written; the value goes
    // through ini_text::quote_for_file before it is converted.
    return ::WritePrivateProfileStringW(win32::from_ansi(section).c_str(),
                                        win32::from_ansi(key).c_str(),
                                        win32::from_ansi(ini_text::quote_for_file(value)).c_str(),
                                        profile_path(file).c_str()) != 0;
}

}  // namespace platform::profile
