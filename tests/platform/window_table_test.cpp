// The stand-in desktop: enumeration, titles, close requests and bringing a window forward.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/desktop_windows.h"
#include "test_support/fake_program.h"

namespace {

TEST(WindowTableTest, WindowsAreListedTitledClosedAndBroughtForward)
{
    using namespace platform;
    // Windows registered here stay in the table until unregistered; an empty class name is
    // accepted.
    WindowHandle a = register_window("", "Wexa(1)", 11);
    WindowHandle b = register_window("#32770", "NoxPlayer", 12);
    const auto all = top_level_windows();
    EXPECT_NE(std::find(all.begin(), all.end(), a), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), b), all.end());
    EXPECT_EQ(window_title(b), "NoxPlayer");

    // A close request is only counted, so after two posts the window is still registered and its
    // count reads 2.
    EXPECT_TRUE(post_close_request(b));
    EXPECT_TRUE(post_close_request(b));
    EXPECT_EQ(window_state(b).close_requests, 2);

    // Whatever flags are set directly, bring_to_front leaves the window visible, not minimised and
    // in front, and only the window brought forward last stays in front.
    set_window_state(a, {true, false, false, 0});
    bring_to_front(b);
    bring_to_front(a);
    EXPECT_FALSE(window_state(a).minimised);
    EXPECT_TRUE(window_state(a).visible);
    EXPECT_TRUE(window_state(a).in_front);
    EXPECT_FALSE(window_state(b).in_front);

    unregister_window(a);
    unregister_window(b);
    // A handle that was unregistered gives an empty title and a refused close request instead of
    // failing.
    EXPECT_EQ(window_title(a), "");
    EXPECT_FALSE(post_close_request(a));
}

TEST(WindowTableTest, WindowsAreMovedAndTheWorkAreaIsSet)
{
    using namespace platform;
    WindowHandle a = register_window("LDPlayerMainFrame", "Wexa(1)", 11);
    EXPECT_TRUE(is_window(a));
    // A move stores the rectangle as given and counts one move.
    EXPECT_TRUE(move_window(a, {30, 60, 800, 450}));
    EXPECT_EQ(window_rect(a), (ScreenRect{30, 60, 800, 450}));
    EXPECT_EQ(window_state(a).moves, 1);

    set_primary_work_area({0, 40, 1280, 984});
    EXPECT_EQ(primary_work_area(), (ScreenRect{0, 40, 1280, 984}));
    // The work area belongs to no window, so it is set back and the value above does not carry
    // into other tests.
    set_primary_work_area({0, 0, 1920, 1040});

    unregister_window(a);
    EXPECT_FALSE(is_window(a));
    // window_rect is an optional that is empty once the window is gone.
    EXPECT_FALSE(window_rect(a).has_value());
    EXPECT_FALSE(move_window(a, {0, 0, 1, 1}));
}

// Another process's windows, as its published file lists them, beside this process's own.
TEST(WindowTableTest, PublishedWindowsAreListedUntilTheirLineGoes)
{
    using namespace platform;
    test_support::TempDir dir;
    const std::string file = dir.path() + "/windows";
    // Each line is key, process id, class and title, separated by tabs; the line without tabs, the
    // zero key and the non-numeric process id add no window, while an empty class is allowed.
    test_support::write_file(file, "7\t4101\tLDPlayerMainFrame\tWexa(2)\n"
                                   "no key\n"
                                   "0\t1\tzero\tkey\n"
                                   "8\tpid\tX\tbad pid\n"
                                   "9\t4111\t\tWexa(3)\n");
    ::setenv(kSharedWindowsVariable, file.c_str(), 1);
    const WindowHandle own = register_window("LDPlayerMainFrame", "Wexa(1)", 11);

    const WindowHandle second = find_window("LDPlayerMainFrame", "Wexa(2)");
    const WindowHandle third = find_window("", "Wexa(3)");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(second, own);
    EXPECT_EQ(window_process_id(second), 4101u);
    EXPECT_EQ(window_title(third), "Wexa(3)");
    // This process's window plus the two valid published lines.
    EXPECT_EQ(top_level_windows().size(), 3u);
    EXPECT_EQ(find_window("", "key"), nullptr);
    EXPECT_EQ(find_window("", "bad pid"), nullptr);

    // What this process does to a published window is kept while the window is listed.
    EXPECT_TRUE(move_window(second, {10, 20, 300, 200}));
    EXPECT_EQ(window_rect(second), (ScreenRect{10, 20, 300, 200}));

    // The line with key 7 goes and a line with key 12 brings the same class and title: the old
    // handle stops being a window, the unchanged line keeps its handle, and the new line gets a
    // fresh handle with its own process id.
    test_support::write_file(file, "9\t4111\t\tWexa(3)\n12\t4121\tLDPlayerMainFrame\tWexa(2)\n");
    EXPECT_FALSE(is_window(second));
    EXPECT_EQ(find_window("", "Wexa(3)"), third);
    const WindowHandle restarted = find_window("LDPlayerMainFrame", "Wexa(2)");
    EXPECT_NE(restarted, second);  // a handle is never reused
    EXPECT_EQ(window_process_id(restarted), 4121u);

    // A publisher that is gone takes its windows with it.
    test_support::write_file(file, "");
    // With the file empty only the window this process registered is left.
    EXPECT_EQ(top_level_windows(), std::vector<WindowHandle>{own});
    ::unsetenv(kSharedWindowsVariable);
    unregister_window(own);
}

}  // namespace
