/*
 * Gives tests the fake tools' paths, temporary folders, whole-file reads and writes, and
 * FakePrograms. FakePrograms points FAKEPROG_DIR at a TempDir of its own and keeps its rules in
 * memory. After each change it rewrites rules.txt in full, in the order the rules are tried.
 * Recorded calls are read back from calls.log in the same folder, and the previous FAKEPROG_DIR is
 * put back when the object goes.
 */
#include "test_support/fake_program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "escaping.h"
#include "test_support/environment.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Made absolute while the working folder is still the one the test started in: on Windows
// the build folder has no drive letter, and tests move into folders on other drives.
const std::string g_fake_tools_dir = fs::absolute(FAKE_TOOLS_DIR).generic_string();

}  // namespace

std::string fake_tools_dir() { return g_fake_tools_dir; }

std::string fake_tool(const std::string& name) { return fake_tools_dir() + "/" + name; }

// Tries up to 100 random names under the system's temporary folder; create_directory fails on a
// name that exists, so a collision just tries another name, and after 100 failures it throws.
TempDir::TempDir()
{
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("velmora-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            // Stored with '/' separators, which file() relies on when it appends a name.
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& content)
{
    // Binary mode writes the text byte for byte, line endings included, and trunc drops any
    // earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const std::string& path)
{
    // A missing file gives an empty string, so calls() before any call returns an empty list.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}


FakePrograms::FakePrograms()
{
    // The previous value is kept so the destructor can put it back, or remove the variable when
    // there was none.
    if (const char* old = std::getenv("FAKEPROG_DIR")) {
        had_env_ = true;
        previous_env_ = old;
    }
    set_env("FAKEPROG_DIR", fixtures_.path());
    // An empty rules file from the start: no rule matches until one is added.
    write_file(fixtures_.file("rules.txt"), "");
}

FakePrograms::~FakePrograms()
{
    if (had_env_)
        set_env("FAKEPROG_DIR", previous_env_);
    else
        unset_env("FAKEPROG_DIR");
}

namespace {

std::string action_lines(const std::vector<std::string>& actions)
{
    // Each action becomes a line of its own, e.g. {"stdout=hello", "exit=1"} gives
    // "stdout=hello\nexit=1\n".
    std::string lines;
    for (const auto& a : actions)
        lines += a + "\n";
    return lines;
}

}  // namespace

void FakePrograms::add_rule(const std::string& match, const std::vector<std::string>& actions)
{
    // Appended, so it is tried after every rule added before.
    rules_.emplace_back(match, action_lines(actions));
    write_rules();
}

void FakePrograms::add_first_rule(const std::string& match,
                                  const std::vector<std::string>& actions)
{
    rules_.emplace(rules_.begin(), match, action_lines(actions));
    write_rules();
}

void FakePrograms::remove_rule(const std::string& match)
{
    // Removes every rule whose match is exactly `match`, duplicates included; when none matches,
    // the list is unchanged but the file is still rewritten.
    rules_.erase(std::remove_if(rules_.begin(), rules_.end(),
                                [&](const auto& rule) { return rule.first == match; }),
                 rules_.end());
    write_rules();
}

void FakePrograms::write_rules()
{
    // Each rule is a bracketed header followed by its action lines, e.g. "[adb
    // devices]\nstdout=hello\nexit=1\n".
    std::string text;
    for (const auto& [match, lines] : rules_)
        text += "[" + match + "]\n" + lines;
    write_file(fixtures_.file("rules.txt"), text);
}

void FakePrograms::add_file(const std::string& name, const std::string& content)
{
    write_file(fixtures_.file(name), content);
}

std::vector<std::vector<std::string>> FakePrograms::calls() const
{
    std::vector<std::vector<std::string>> result;
    // One line per call, its fields separated by tabs, each field escaped.
    std::istringstream in(read_file(fixtures_.file("calls.log")));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // With no further tab, find gives npos and substr takes the rest of the line, e.g.
            // "adb\tdevices" gives {"adb", "devices"}.
            fields.push_back(fakeprog::unescape(line.substr(start, tab - start)));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        result.push_back(std::move(fields));
    }
    return result;
}

std::vector<std::string> FakePrograms::call_lines() const
{
    std::vector<std::string> lines;
    for (const auto& call : calls()) {
        std::string line;
        for (const auto& field : call)
            line += (line.empty() ? "" : " ") + field;
        lines.push_back(line);
    }
    return lines;
}

// Empties calls.log, so later reads show only the calls made after this.
void FakePrograms::clear_calls() { write_file(fixtures_.file("calls.log"), ""); }

}  // namespace test_support
