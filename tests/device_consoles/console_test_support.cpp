/*
 * Helpers for the console tests: EnvScope and CwdScope change an environment variable or the
 * working folder for the life of an object and put the old value back on destruction,
 * copy_executable places a runnable copy of a program, and unique_name builds a random file name.
 */
#include "console_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "test_support/environment.h"

namespace consoles_test {

namespace fs = std::filesystem;

namespace {

void set_variable(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        test_support::set_env(name.c_str(), *value);
    else
        test_support::unset_env(name.c_str());
}

}  // namespace

EnvScope::EnvScope(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
{
    // getenv gives null for an unset variable, in which case nothing is saved before the change.
    if (const char* old = std::getenv(name_.c_str()))
        saved_ = old;
    set_variable(name_, value);
}

EnvScope::~EnvScope() { set_variable(name_, saved_); }

CwdScope::CwdScope(const std::string& dir) : saved_(fs::current_path().string())
{
    // Throws if dir cannot be entered, so a scope that failed never reaches its destructor.
    fs::current_path(dir);
}

CwdScope::~CwdScope()
{
    std::error_code ec;
    // The error_code form does not throw, so a failed restore in the destructor is ignored.
    fs::current_path(saved_, ec);
}

void copy_executable(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Replaces the permissions so owner and group can run the copy, whatever bits the source had.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
}

std::string unique_name(const std::string& prefix, const std::string& suffix)
{
    std::random_device rd;
    // The number stays below 100000000, so at most eight digits; two calls can still give the same
    // name.
    return prefix + std::to_string(rd() % 100000000u) + suffix;
}

}  // namespace consoles_test
