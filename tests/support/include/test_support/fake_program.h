#pragma once
// Tests drive the fake outside programs through a fixtures folder of their own.

#include <string>
#include <utility>
#include <vector>

namespace test_support {

// The folder holding the fake adb, adb.exe, dnconsole.exe, NoxConsole.exe and netstat,
// without a trailing separator.
std::string fake_tools_dir();

// Full path of one fake program, e.g. fake_tool("dnconsole.exe").
std::string fake_tool(const std::string& name);

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);

// Points the fake programs at a fixtures folder for as long as it lives.
class FakePrograms {
public:
    FakePrograms();
    ~FakePrograms();

    // Adds a rule: `match` is "<name> <arguments>" (a trailing '*' matches a prefix),
    // `actions` the rule's lines, e.g. {"stdout=hello", "exit=1"}.
    void add_rule(const std::string& match, const std::vector<std::string>& actions);
    // A rule ahead of all others, such as an outage of every call, and its removal.
    void add_first_rule(const std::string& match, const std::vector<std::string>& actions);
    void remove_rule(const std::string& match);
    void add_file(const std::string& name, const std::string& content);

    // Every call so far: program name, then its arguments.
    std::vector<std::vector<std::string>> calls() const;
    // Every call so far as "<name> <arguments joined by blanks>".
    std::vector<std::string> call_lines() const;
    void clear_calls();

    const std::string& dir() const { return fixtures_.path(); }

private:
    TempDir fixtures_;
    void write_rules();

    // Header and action lines of each rule, in the order they are tried.
    std::vector<std::pair<std::string, std::string>> rules_;
    std::string previous_env_;
    bool had_env_ = false;
};

}  // namespace test_support
