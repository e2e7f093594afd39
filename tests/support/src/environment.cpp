#include "test_support/environment.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <QByteArray>
#include <QtGlobal>
#endif

namespace test_support {

void set_env(const char* name, const std::string& value)
{
#ifdef _WIN32
    // Through Qt's lock: the C library's environment is not safe to change while another
    // thread reads it, and Qt's threads read it under that lock. An empty value removes
    // the variable there.
    qputenv(name, QByteArray(value.data(), static_cast<int>(value.size())));
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name)
{
#ifdef _WIN32
    qunsetenv(name);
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
