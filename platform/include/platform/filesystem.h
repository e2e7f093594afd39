#pragma once
// The few file-system calls whose outcome codes the callers depend on.

#include <string>

namespace platform {

bool path_exists(const std::string& path);  // file or folder; "*" and "?" match on Windows
bool is_directory(const std::string& path);

enum class MakeDirResult { Created, AlreadyExists, ParentMissing, Failed };
MakeDirResult make_directory(const std::string& path);

// Creates an empty file only when no file of that name exists yet; false otherwise.
bool create_new_file(const std::string& path);

// The current user's profile (home) folder, empty when unknown.
std::string user_profile_dir();

// Splits a path into drive plus folder (ending with its separator) and the rest.
// False when a part is longer than the platform's limits (drive 2, folder/name/ext 255).
bool split_directory(const std::string& path, std::string& drive_and_folder);

}  // namespace platform
