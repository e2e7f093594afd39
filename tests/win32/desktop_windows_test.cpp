/*
 * Tests the platform window calls against a real top-level window of this process. TestWindow
 * registers a class whose procedure is DefWindowProcW and creates a 100 by 100 overlapped window,
 * and its destructor removes both again. Each test first checks what the calls report while the
 * window lives: lookup, owning process, title, rectangle and position. It then destroys the
 * window, keeps the old handle, and expects each call to report it gone with null, 0, false or an
 * empty value.
 */
#include "platform/desktop_windows.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A top-level window of this process, with a class of its own.
class TestWindow {
public:
    // The result of RegisterClassW is not checked; when the window cannot be made, hwnd_ stays
    // null and each test's ASSERT_NE stops it with the error code.
    TestWindow(const wchar_t* class_name, const wchar_t* title) : class_name_(class_name)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = class_name;
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, class_name, title, WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                nullptr, wc.hInstance, nullptr);
    }
    // The window goes first, because a class cannot be unregistered while a window of it still
    // exists.
    ~TestWindow()
    {
        destroy();
        UnregisterClassW(class_name_, GetModuleHandleW(nullptr));
    }
    // A test may call this early and the destructor calls it again; clearing hwnd_ makes the
    // second call do nothing.
    void destroy()
    {
        if (hwnd_)
            DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    HWND get() const { return hwnd_; }

private:
    // Only the pointer is kept, so the class name must outlive the object; the tests pass
    // literals.
    const wchar_t* class_name_;
    HWND hwnd_ = nullptr;
};

}  // namespace

TEST(DesktopWindows, FindsAWindowByTitleAndClassAndTellsItsProcess)
{
    TestWindow window(L"VelmoraTestFrame", L"Wexa(7)");
    ASSERT_NE(window.get(), nullptr) << "no window could be created, error " << GetLastError();
    const platform::WindowHandle handle = window.get();

    EXPECT_EQ(platform::find_window("VelmoraTestFrame", "Wexa(7)"), handle);
    // An empty class name matches any class, so the title alone finds the window.
    EXPECT_EQ(platform::find_window("", "Wexa(7)"), handle);
    EXPECT_EQ(platform::find_window("OtherClass", "Wexa(7)"), nullptr);
    // Titles must match whole: "Wexa(70)" does not find "Wexa(7)".
    EXPECT_EQ(platform::find_window("VelmoraTestFrame", "Wexa(70)"), nullptr);
    EXPECT_EQ(platform::window_process_id(handle), GetCurrentProcessId());

    window.destroy();
    EXPECT_EQ(platform::find_window("", "Wexa(7)"), nullptr);
    EXPECT_EQ(platform::window_process_id(handle), 0u);
    EXPECT_EQ(platform::window_process_id(nullptr), 0u);
}

TEST(DesktopWindows, ListsTitlesPostsCloseAndRestores)
{
    TestWindow window(L"VelmoraTestDialog", L"Update Dialog");
    ASSERT_NE(window.get(), nullptr) << "no window could be created, error " << GetLastError();
    const platform::WindowHandle handle = window.get();

    const auto all = platform::top_level_windows();
    EXPECT_NE(std::find(all.begin(), all.end(), handle), all.end());
    EXPECT_EQ(platform::window_title(handle), "Update Dialog");

    // The window starts minimized, so bring_to_front has to restore it as well as show it.
    ShowWindow(window.get(), SW_MINIMIZE);
    platform::bring_to_front(handle);
    EXPECT_FALSE(IsIconic(window.get()));
    EXPECT_TRUE(IsWindowVisible(window.get()));

    // The request waits in the window's queue; the default handler then destroys it.
    EXPECT_TRUE(platform::post_close_request(handle));
    MSG message;
    // Dispatching the queue is what delivers the posted close; DefWindowProcW answers WM_CLOSE by
    // destroying the window.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    EXPECT_FALSE(IsWindow(window.get()));
    EXPECT_FALSE(platform::post_close_request(handle));
}

TEST(DesktopWindows, MovesAWindowAndReadsItsRectangleAndTheWorkArea)
{
    TestWindow window(L"VelmoraTestMover", L"Wexa(8)");
    ASSERT_NE(window.get(), nullptr) << "no window could be created, error " << GetLastError();
    const platform::WindowHandle handle = window.get();
    EXPECT_TRUE(platform::is_window(handle));

    ASSERT_TRUE(platform::move_window(handle, {30, 60, 420, 250}));
    const auto rect = platform::window_rect(handle);
    ASSERT_TRUE(rect.has_value());
    // The same x, y, width and height come back, so window_rect reports the rectangle in the form
    // move_window takes.
    EXPECT_EQ(*rect, (platform::ScreenRect{30, 60, 420, 250}));

    const platform::ScreenRect area = platform::primary_work_area();
    EXPECT_GT(area.width, 0);
    EXPECT_GT(area.height, 0);

    window.destroy();
    EXPECT_FALSE(platform::is_window(handle));
    EXPECT_FALSE(platform::window_rect(handle).has_value());
    EXPECT_FALSE(platform::move_window(handle, {0, 0, 10, 10}));
}
