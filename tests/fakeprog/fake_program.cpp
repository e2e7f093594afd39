// A stand-in for outside programs (adb, dnconsole.exe, NoxConsole.exe, netstat).
//
// Installed under those names, it appends its name and arguments to <fixtures>/calls.log
// and answers from <fixtures>/rules.txt, where <fixtures> is $FAKEPROG_DIR. A rule is a
// header line "[<name> <arguments>]" matched against the program name (without ".exe",
// letter case ignored) and the arguments joined by blanks; a header ending with "*" matches
// by prefix, "[*]" matches everything. The first matching rule's lines say what to do:
//   stdout=<text>        written to standard output (\n, \r, \t and \\ are unescaped)
//   stdout_file=<name>   a fixture file written to standard output
//   stderr=<text>        written to standard error
//   stderr_file=<name>   a fixture file written to standard error
//   exit=<code>          the exit code (default 0)
//   sleep_ms=<n>         wait before answering
//   wait_file=<name>     wait until the fixture file exists (a minute at most), so a test
//                        decides when the call ends
//   write_bytes=<n>      write n bytes to standard output
//   stream_seconds=<n>   keep writing to standard output for n seconds
//   hold_seconds=<n>     keep standard output open, silent, for n seconds before exiting
//   relay=<port>         let the simulator on 127.0.0.1:<port> answer (see relay.h)
//   set_file=<name>:<text>  replace a fixture file's content (\n and the rest unescaped),
//                        so a later call answers differently (state an instance keeps)
//   spawn=<arguments>    start a copy of this program with these arguments (split at
//                        blanks), sharing standard output and error, and not wait for it
//   priority_log=<name>  append "<name> <scheduling priority>" (platform/thread_priority.h)
//                        to a fixture file, so a test sees what its starter passed on
// Without a matching rule it prints nothing and exits with 0.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "escaping.h"
#include "platform/text.h"
#include "platform/thread_priority.h"
#include "relay.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <spawn.h>
extern char** environ;
#endif

namespace {

// The name this copy was installed under, in UTF-8 as on Linux; a console program may be
// started with an empty argv[0], so Windows asks the system.
std::string own_path(const char* argv0)
{
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return platform::wide_to_utf8(std::wstring_view(path, n));
#endif
    return argv0;
}

std::string base_name(std::string path)
{
    const size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos)
        path = path.substr(sep + 1);
    std::string lower;
    for (char c : path)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0)
        lower.resize(lower.size() - 4);
    return lower;
}

bool matches(const std::string& pattern, const std::string& call)
{
    if (pattern == "*")
        return true;
    if (!pattern.empty() && pattern.back() == '*')
        return call.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == call;
}

void write_all(FILE* f, const std::string& data)
{
    std::fwrite(data.data(), 1, data.size(), f);
    const bool failed = std::fflush(f) != 0;
#ifdef _WIN32
    // A reader that went away ends the writer, as SIGPIPE does on Linux.
    if (failed && (f == stdout || f == stderr))
        std::_Exit(141);
#else
    (void)failed;
#endif
}

// One write at the end of the file, so lines of parallel calls neither mix nor overwrite
// each other. The C library's append mode on Windows seeks before each write; a handle
// opened for appending only has the system put every write at the end.
void append_line(const std::string& path, const std::string& line)
{
#ifdef _WIN32
    const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
#else
    if (FILE* log = std::fopen(path.c_str(), "ab")) {
        write_all(log, line);
        std::fclose(log);
    }
#endif
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A copy of this program that outlives it with its standard output and error, as a
// program's own helper may.
void spawn_copy(const std::string& self, const std::string& arguments)
{
#ifdef _WIN32
    std::wstring line = L"\"" + platform::utf8_to_wide(self) + L"\" " + platform::utf8_to_wide(arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
#else
    std::vector<std::string> words{self};
    std::istringstream split(arguments);
    for (std::string word; split >> word;)
        words.push_back(word);
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn(&pid, self.c_str(), nullptr, nullptr, pointers.data(), environ);
#endif
}

}  // namespace

int run(int argc, char** argv)
{
#ifdef _WIN32
    // The bytes of the rules, not text-mode line ends, so both systems share the fixtures.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const char* dir_env = std::getenv("FAKEPROG_DIR");
    const std::string dir = dir_env ? dir_env : ".";
    const std::string name = base_name(own_path(argv[0]));
    std::string call = name;
    std::string logged = name;
    for (int i = 1; i < argc; ++i) {
        call += ' ';
        call += argv[i];
        logged += '\t';
        logged += fakeprog::escape(argv[i]);
    }
    logged += '\n';
    append_line(dir + "/calls.log", logged);

    std::ifstream rules(dir + "/rules.txt");
    std::string line;
    bool in_match = false;
    bool found = false;
    std::vector<std::pair<std::string, std::string>> actions;
    while (std::getline(rules, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            if (found)
                break;
            in_match = matches(line.substr(1, line.size() - 2), call);
            found = in_match;
            continue;
        }
        const size_t eq = line.find('=');
        if (in_match && eq != std::string::npos && line[0] != '#')
            actions.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }

    int exit_code = 0;
    std::vector<std::string> words{name};
    words.insert(words.end(), argv + 1, argv + argc);
    for (const auto& [key, value] : actions) {
        if (key == "sleep_ms") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(value.c_str())));
        } else if (key == "stdout") {
            write_all(stdout, fakeprog::unescape(value));
        } else if (key == "stdout_file") {
            write_all(stdout, read_file(dir + "/" + value));
        } else if (key == "stderr_file") {
            write_all(stderr, read_file(dir + "/" + value));
        } else if (key == "stderr") {
            write_all(stderr, fakeprog::unescape(value));
        } else if (key == "exit") {
            exit_code = std::atoi(value.c_str());
        } else if (key == "write_bytes") {
            write_all(stdout, std::string(std::strtoul(value.c_str(), nullptr, 10), 'x'));
        } else if (key == "stream_seconds") {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atol(value.c_str()));
            while (std::chrono::steady_clock::now() < end) {
                write_all(stdout, std::string(64, 'y'));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (key == "relay") {
#ifdef _WIN32
            WSADATA wsa;
            if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
                write_all(stderr, "relay: no sockets\n");
                return 1;
            }
#endif
            fakeprog::RelayReply reply;
            const std::string failure = fakeprog::relay_call(
                static_cast<std::uint16_t>(std::atoi(value.c_str())), words, reply);
            if (!failure.empty()) {
                const std::string told = "relay: no answer from port " + value + ": " + failure + "\n";
                // The caller may keep its output to itself; the test reads this file.
                append_line(dir + "/relay_failures.log", name + ": " + told);
                write_all(stderr, told);
                return 1;
            }
            write_all(stdout, reply.out);
            write_all(stderr, reply.err);
            exit_code = reply.exit_code;
        } else if (key == "set_file") {
            const size_t colon = value.find(':');
            if (colon != std::string::npos) {
                if (FILE* f = std::fopen((dir + "/" + value.substr(0, colon)).c_str(), "wb")) {
                    const std::string text = fakeprog::unescape(value.substr(colon + 1));
                    std::fwrite(text.data(), 1, text.size(), f);
                    std::fclose(f);
                }
            }
        } else if (key == "spawn") {
            std::fflush(stdout);
            std::fflush(stderr);
            spawn_copy(own_path(argv[0]), value);
        } else if (key == "priority_log") {
            append_line(dir + "/" + value,
                        name + ' ' + std::to_string(platform::this_thread_priority()) + '\n');
        } else if (key == "wait_file") {
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!std::ifstream(dir + "/" + value) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (key == "hold_seconds") {
            std::this_thread::sleep_for(std::chrono::seconds(std::atol(value.c_str())));
        }
    }
    return exit_code;
}

#ifdef _WIN32
// The arguments as UTF-8, as on Linux: the narrow ones would be in the system's code page.
int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i)
        words.push_back(platform::wide_to_utf8(wargv[i]));
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
