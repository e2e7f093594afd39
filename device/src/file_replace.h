#pragma once

#include <string>

// Writes `content` into a new file beside `path` (UTF-8) and moves it over `path` in one
// step, so that a reader finds the old or the new content and never a cut one. False when
// any step fails; `path` is then unchanged and the new file removed.
bool replace_file_contents(const std::string& path, const std::string& content);
