// The stand-in desktop: enumeration, titles, close requests and bringing a window forward.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/desktop_windows.h"

namespace {

TEST(WindowTableTest, WindowsAreListedTitledClosedAndBroughtForward)
{
    using namespace platform;
    WindowHandle a = register_window("", "Wexa(1)", 11);
    WindowHandle b = register_window("#32770", "NoxPlayer", 12);
    const auto all = top_level_windows();
    EXPECT_NE(std::find(all.begin(), all.end(), a), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), b), all.end());
    EXPECT_EQ(window_title(b), "NoxPlayer");

    EXPECT_TRUE(post_close_request(b));
    EXPECT_TRUE(post_close_request(b));
    EXPECT_EQ(window_state(b).close_requests, 2);

    set_window_state(a, {true, false, false, 0});
    bring_to_front(b);
    bring_to_front(a);
    EXPECT_FALSE(window_state(a).minimised);
    EXPECT_TRUE(window_state(a).visible);
    EXPECT_TRUE(window_state(a).in_front);
    EXPECT_FALSE(window_state(b).in_front);

    unregister_window(a);
    unregister_window(b);
    EXPECT_EQ(window_title(a), "");
    EXPECT_FALSE(post_close_request(a));
}

TEST(WindowTableTest, WindowsAreMovedAndTheWorkAreaIsSet)
{
    using namespace platform;
    WindowHandle a = register_window("LDPlayerMainFrame", "Wexa(1)", 11);
    EXPECT_TRUE(is_window(a));
    EXPECT_TRUE(move_window(a, {30, 60, 800, 450}));
    EXPECT_EQ(window_rect(a), (ScreenRect{30, 60, 800, 450}));
    EXPECT_EQ(window_state(a).moves, 1);

    set_primary_work_area({0, 40, 1280, 984});
    EXPECT_EQ(primary_work_area(), (ScreenRect{0, 40, 1280, 984}));
    set_primary_work_area({0, 0, 1920, 1040});

    unregister_window(a);
    EXPECT_FALSE(is_window(a));
    EXPECT_FALSE(window_rect(a).has_value());
    EXPECT_FALSE(move_window(a, {0, 0, 1, 1}));
}

}  // namespace
