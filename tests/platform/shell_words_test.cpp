/*
 * Checks split_simple_command, which returns the words of a command line only when it is one plain
 * command the shell would split the same way, and an empty result for anything else so that text
 * can be left to the shell. The second argument decides whether a trailing 2>&1 is allowed.
 */
#include "shell_words.h"

#include <gtest/gtest.h>

using platform::posix::split_simple_command;

TEST(ShellWords, SplitsWhatTheShellWouldSplitTheSameWay)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Quoted and unquoted pieces that touch join into one word as in the shell, so the third
    // case's inner quotes close and reopen the string instead of nesting.
    const Case cases[] = {
        {"adb devices", {"adb", "devices"}},
        {"\"/opt/ld player (x86)/\"adb -s 127.0.0.1:5555 shell \"wm size\" 2>&1",
         {"/opt/ld player (x86)/adb", "-s", "127.0.0.1:5555", "shell", "wm size"}},
        {"adb shell \"dumpsys input | grep \"MotionEvent\" | grep \"action=0\"\"",
         {"adb", "shell", "dumpsys input | grep MotionEvent | grep action=0"}},
        {"adb shell input text \"a\\&b\"", {}},  // a backslash in quotes: leave it to the shell
        {"  prog   'single quoted'  \"\" x=1 ", {"prog", "single quoted", "", "x=1"}},
    };
    for (const Case& c : cases) {
        const auto words = split_simple_command(c.text, true);
        // An empty expected list marks a case that must be refused.
        if (c.words.empty()) {
            EXPECT_FALSE(words) << c.text;
        } else {
            ASSERT_TRUE(words) << c.text;
            EXPECT_EQ(*words, c.words) << c.text;
        }
    }
}

TEST(ShellWords, LeavesEverythingElseToTheShell)
{
    for (const char* text : {"a && b", "a; b", "a | b", "a > f", "echo $HOME", "echo `id`",
                             "x=1 prog", "a \"unterminated", "ls *", "a 2>&1 b", "", "   ",
                             "echo ~", "a # comment", "(sub)"})
        EXPECT_FALSE(split_simple_command(text, true)) << text;
}

TEST(ShellWords, RedirectionOnlyWhereOutputAndErrorsShareAPipe)
{
    // 2>&1 is accepted only with the flag set; text without redirection is split either way.
    EXPECT_TRUE(split_simple_command("adb devices 2>&1", true));
    EXPECT_FALSE(split_simple_command("adb devices 2>&1", false));
    EXPECT_TRUE(split_simple_command("adb devices", false));
}
