/*
 * Tests the platform command builders. Arguments quoted by command_from_arguments and
 * command_chain_from_arguments must reach a fake adb, run through run_captured, word for word.
 * Programs and arguments that a dialect cannot carry must be refused. The tests also check the
 * exact text built for cmd.exe and the rules for adb serials and command folders. Each
 * FakePrograms records the calls the fake tool receives and answers them by the rules added to it.
 */
#include "platform/command_words.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "test_support/fake_program.h"

using namespace std::chrono_literals;
using platform::ShellDialect;
using test_support::FakePrograms;
using test_support::fake_tool;

namespace {

using Words = std::vector<std::string>;

// Passed to every run() below.
constexpr platform::CaptureLimits kHangGuard{120000ms, 60000ms};

// Arguments that some interpreter or argument reader acts on, each on its own and together.
const Words kHardArguments = {
    "plain",        "two words",   "",          "it's",           "say \"hi\"",
    "100%",         "%PATH%",      "%s%s",      "a^b",            "a&b|c",
    "x>y<z",        "(x86)",       "!bang!",    "$HOME",          "`id`",
    "$(id)",        "semi;colon",  "*?[a]~",    "back\\slash",    "trail\\",
    "\\\"",         "\\\\\"a b\"", "Người dùng", "C:\\Program Files (x86)\\", "#hash",
    "-s",           "a'b\"c'd",    "tab\there", "=x",
};

// wine's cmd.exe expands a defined variable written ^%NAME^%, which Windows' leaves as it
// stands on a command line; that case cannot be shown under wine.
bool wine_expands(const std::string& argument)
{
#ifdef _WIN32
    // Under wine, ntdll.dll exports wine_get_version, while under Windows the lookup returns null.
    return argument == "%PATH%" &&
           GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#else
    (void)argument;
    return false;
#endif
}

// Real-time limits here are only guards against a hang.
std::string run(const platform::CommandLine& line) { return platform::run_captured(line, kHangGuard); }

}  // namespace

// Each hard argument goes alone and between two plain words, then all of them together, then none.
// Each list must reach the fake as one call: "adb" followed by exactly those words.
TEST(CommandWords, EveryArgumentReachesTheProgramUnchanged)
{
    const std::string adb = fake_tool("adb.exe");
    std::vector<Words> lists;
    for (const std::string& a : kHardArguments) {
        // cmd.exe cannot carry a tab or another control character.
        if (platform::native_shell == ShellDialect::Cmd && a.find('\t') != std::string::npos)
            continue;
        if (wine_expands(a))
            continue;
        lists.push_back({a});
        lists.push_back({"before", a, "after"});
    }
    Words all;
    for (const std::string& a : kHardArguments) {
        // The combined list drops tab-holding arguments under every dialect, not only under
        // cmd.exe.
        if (a.find('\t') == std::string::npos && !wine_expands(a))
            all.push_back(a);
    }
    lists.push_back(all);
    // The empty list checks a program run with no arguments at all.
    lists.push_back({});

    for (const Words& arguments : lists) {
        // A fresh FakePrograms for each round, so calls() holds only this run's call.
        FakePrograms fake;
        const auto line = platform::command_from_arguments(platform::native_shell, adb, arguments);
        ASSERT_TRUE(line.has_value()) << (arguments.empty() ? "" : arguments[0]);
        run(*line);
        Words expected = {"adb"};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(fake.calls(), std::vector<Words>{expected}) << line->line;
    }
}

// The chain prints "ok " twice and then "failed". The fourth command must never be called, so only
// three calls are recorded.
TEST(CommandWords, AChainRunsInOrderAndStopsAtTheFirstFailure)
{
    const std::string adb = fake_tool("adb.exe");
    FakePrograms fake;
    // The expected output needs this rule, not the catch-all added after it, to answer "adb fail
    // ^".
    fake.add_rule("adb fail*", {"stdout=failed", "exit=1"});
    fake.add_rule("adb *", {"stdout=ok "});
    const auto line = platform::command_chain_from_arguments(
        platform::native_shell, adb,
        {{"one", "a&b|c", "%PATH%"}, {"two", "it's \"quoted\"", "(x86)"}, {"fail", "^"}, {"never"}});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(run(*line), "ok ok failed");
    EXPECT_EQ(fake.calls(), (std::vector<Words>{{"adb", "one", "a&b|c", "%PATH%"},
                                                {"adb", "two", "it's \"quoted\"", "(x86)"},
                                                {"adb", "fail", "^"}}));
}

TEST(CommandWords, ProgramsAndArgumentsThatCannotBeCarriedAreRefused)
{
    const std::string adb = fake_tool("adb.exe");
    const std::string nul("a\0b", 3);
    for (ShellDialect d : {ShellDialect::Cmd, ShellDialect::Posix}) {
        EXPECT_FALSE(platform::command_from_arguments(d, "", {"devices"}));
        EXPECT_FALSE(platform::command_from_arguments(d, adb, {nul}));
        EXPECT_FALSE(platform::command_chain_from_arguments(d, adb, {}));
        EXPECT_FALSE(platform::command_from_arguments(d, "/opt/a\"b/adb", {"devices"}));
    }
    EXPECT_FALSE(platform::command_from_arguments(ShellDialect::Cmd, adb, {"line\nbreak"}));
    EXPECT_FALSE(platform::command_from_arguments(ShellDialect::Cmd, "C:\\%TEMP%\\adb", {}));
    EXPECT_FALSE(platform::command_from_arguments(ShellDialect::Posix, "/opt/$(id)/adb", {}));
    EXPECT_TRUE(platform::command_from_arguments(ShellDialect::Posix, adb, {"line\nbreak"}));
}

// What Windows programs read back (CommandLineToArgvW): backslashes count only in front of
// a quotation mark.
TEST(CommandWords, WindowsArgumentRules)
{
    // "C:\my dir\" needs quotation marks for its blank, so its final backslash is doubled;
    // otherwise it would escape the closing mark. "C:\dir\" has no blank and stays as it is.
    // "a&b%c" is unchanged because argument_word only applies the program's own rules.
    const struct {
        const char* argument;
        const char* word;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a&b%c", "a&b%c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::argument_word(ShellDialect::Cmd, c.argument), c.word) << c.argument;
    // Through cmd.exe: the program in quotation marks, every character cmd.exe acts on
    // behind a caret, and one outer pair for cmd.exe to drop.
    const auto line = platform::command_from_arguments(ShellDialect::Cmd, "C:\\LD Player (x86)\\adb",
                                                       {"-s", "emulator-5554", "a&b \"%x%\""});
    ASSERT_TRUE(line.has_value());
    // Traced: the third argument becomes "a&b \"%x%\"" under the program's rules. Every quotation
    // mark, & and % in it then gets a caret, giving ^"a^&b \^"^%x^%\^"^".
    EXPECT_EQ(line->line,
              "cmd.exe /C \"\"C:\\LD Player (x86)\\adb\" -s emulator-5554 "
              "^\"a^&b \\^\"^%x^%\\^\"^\"\"");
}

// Accepted serials use letters, digits and characters such as ':', '.', '-' and '_'. Blanks, shell
// characters, slashes, non-ASCII letters and NUL are rejected, and so is an empty serial.
TEST(CommandWords, SerialRule)
{
    for (const char* serial : {"127.0.0.1:5555", "emulator-5554", "R58M123ABC",
                               "adb-R58M_1._adb-tls-connect._tcp", "192.168.1.20:37123"})
        EXPECT_TRUE(platform::is_adb_serial(serial)) << serial;
    for (const char* serial : {"", "127.0.0.1:5555 & calc", "x|more", "\"x\"", "$(id)", "`id`",
                               "a;b", "x\ny", "a b", "Người", "a/b", "a\\b", "%PATH%"})
        EXPECT_FALSE(platform::is_adb_serial(serial)) << serial;
    // The explicit length keeps the NUL inside the string; a plain literal would end at it.
    EXPECT_FALSE(platform::is_adb_serial(std::string("ab\0", 3)));
    EXPECT_TRUE(platform::is_adb_serial_character(':'));
    EXPECT_FALSE(platform::is_adb_serial_character('\0'));
}

// cmd.exe folders may hold & ^ !, which get carets, but not a quotation mark, %, a tab or DEL.
// POSIX folders may hold blanks and a single quote, but not $, a backtick, a backslash, a double
// quote or a newline.
TEST(CommandWords, FolderRule)
{
    const struct {
        ShellDialect dialect;
        const char* path;
        bool safe;
    } cases[] = {
        {ShellDialect::Cmd, "C:\\Program Files (x86)\\LDPlayer\\", true},
        {ShellDialect::Cmd, "D:\\Người dùng\\Nox_share\\bin\\", true},
        {ShellDialect::Cmd, "C:\\a&b^c!d\\", true},
        {ShellDialect::Cmd, "C:\\a\" & calc & \"\\", false},
        {ShellDialect::Cmd, "C:\\%PATH%\\", false},
        {ShellDialect::Cmd, "C:\\a\tb\\", false},
        {ShellDialect::Cmd, "C:\\a\x7f" "b\\", false},
        {ShellDialect::Posix, "/opt/ld player (x86)/", true},
        {ShellDialect::Posix, "/home/Người dùng/nox's/", true},
        {ShellDialect::Posix, "/opt/$(reboot)/", false},
        {ShellDialect::Posix, "/opt/`id`/", false},
        {ShellDialect::Posix, "/opt/a\\b/", false},
        {ShellDialect::Posix, "/opt/a\"b/", false},
        {ShellDialect::Posix, "/opt/a\nb/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::is_safe_command_folder(c.dialect, c.path), c.safe) << c.path;
    // A program path is a folder path that names a file.
    EXPECT_FALSE(platform::program_word(ShellDialect::Cmd, "C:\\platform-tools\\"));
    EXPECT_FALSE(platform::program_word(ShellDialect::Posix, ""));
    EXPECT_EQ(platform::program_word(ShellDialect::Posix, "/opt/ld player/adb"),
              "\"/opt/ld player/adb\"");
}
