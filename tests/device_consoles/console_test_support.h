#pragma once
// Scoped changes of process-wide state and real child processes for the console tests.

#include <optional>
#include <string>
#include <vector>

#include "test_support/child_process.h"

namespace consoles_test {

// Sets (or, with nullopt, removes) an environment variable and restores it afterwards.
class EnvScope {
public:
    EnvScope(std::string name, const std::optional<std::string>& value);
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Sets one of the process-wide path strings and restores it afterwards.
class PathScope {
public:
    PathScope(std::string& path, std::string value) : path_(path), saved_(path)
    {
        path_ = std::move(value);
    }
    ~PathScope() { path_ = saved_; }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

private:
    std::string& path_;
    std::string saved_;
};

// Runs the test in another working folder.
class CwdScope {
public:
    explicit CwdScope(const std::string& dir);
    ~CwdScope();
    CwdScope(const CwdScope&) = delete;
    CwdScope& operator=(const CwdScope&) = delete;

private:
    std::string saved_;
};

// Copies an executable file, keeping it executable.
void copy_executable(const std::string& from, const std::string& to);

// A name no other test uses, so that tests running side by side never meet each other's
// processes: prefix, random digits, suffix.
std::string unique_name(const std::string& prefix, const std::string& suffix);

using test_support::ChildProcess;

}  // namespace consoles_test
