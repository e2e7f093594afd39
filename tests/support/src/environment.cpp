#include "test_support/environment.h"

#include <cstdlib>
#include <filesystem>

namespace test_support {

void set_env(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());  // an empty value removes the variable there
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name)
{
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    if (const char* old = std::getenv(name)) {
        had_ = true;
        previous_ = old;
    }
    if (value)
        set_env(name, value);
    else
        unset_env(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        set_env(name_.c_str(), previous_);
    else
        unset_env(name_.c_str());
}

std::string path_with_first(const std::string& folder)
{
    // Windows programs search PATH with the system's separators.
    std::string entry = std::filesystem::path(folder).make_preferred().string();
    const char* path = std::getenv("PATH");
    return path && *path ? entry + kPathListSeparator + path : entry;
}

}  // namespace test_support
