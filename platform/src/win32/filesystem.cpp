/*
 * Wraps Win32 file-system calls for UTF-8 paths, converting each path to wide text before the
 * call. Results are reduced to booleans, an enum or an empty string, so callers never see Windows
 * error codes.
 */
#include "platform/filesystem.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

#include "win_text.h"

namespace platform {
namespace {

DWORD attributes_of(const std::string& path)
{
    return ::GetFileAttributesW(win32::widen(path).c_str());
}

}  // namespace

bool path_exists(const std::string& path)
{
    // A path containing * or ? is a pattern, and it exists when at least one entry matches it.
    if (path.find_first_of("*?") != std::string::npos) {
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW(win32::widen(path).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        ::FindClose(search);
        return true;
    }
    return attributes_of(path) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::string& path)
{
    const DWORD attributes = attributes_of(path);
    // A missing path gives INVALID_FILE_ATTRIBUTES, whose bits would otherwise read as a
    // directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

MakeDirResult make_directory(const std::string& path)
{
    if (::CreateDirectoryW(win32::widen(path).c_str(), nullptr))
        return MakeDirResult::Created;
    switch (::GetLastError()) {
    case ERROR_ALREADY_EXISTS:
        // A file of that name is no folder.
        return is_directory(path) ? MakeDirResult::AlreadyExists : MakeDirResult::Failed;
    case ERROR_PATH_NOT_FOUND:
        // CreateDirectoryW makes only one level, so a missing parent is reported apart from other
        // failures.
        return MakeDirResult::ParentMissing;
    default:
        return MakeDirResult::Failed;
    }
}

bool create_new_file(const std::string& path)
{
    // CREATE_NEW fails when the file already exists, so true means this call made it. The empty
    // file is closed at once.
    const HANDLE file = ::CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

std::string user_profile_dir()
{
    wchar_t path[MAX_PATH] = {};
    // Gives an empty string when the profile folder cannot be found.
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return win32::narrow(path);
}

bool split_directory(const std::string& path, std::string& drive_and_folder)
{
    char drive[_MAX_DRIVE];
    char folder[_MAX_DIR];
    char name[_MAX_FNAME];
    char extension[_MAX_EXT];
    // This fails for a path too long for the fixed buffers. The result keeps the trailing
    // separator, so C:\dir\file.txt gives C:\dir\.
    if (::_splitpath_s(path.c_str(), drive, sizeof drive, folder, sizeof folder, name, sizeof name,
                       extension, sizeof extension) != 0)
        return false;
    drive_and_folder = std::string(drive) + folder;
    return true;
}

}  // namespace platform
