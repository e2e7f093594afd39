#include "platform/desktop_windows.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A top-level window of this process, with a class of its own.
class TestWindow {
public:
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
    ~TestWindow()
    {
        destroy();
        UnregisterClassW(class_name_, GetModuleHandleW(nullptr));
    }
    void destroy()
    {
        if (hwnd_)
            DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    HWND get() const { return hwnd_; }

private:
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
    EXPECT_EQ(platform::find_window("", "Wexa(7)"), handle);
    EXPECT_EQ(platform::find_window("OtherClass", "Wexa(7)"), nullptr);
    EXPECT_EQ(platform::find_window("VelmoraTestFrame", "Wexa(70)"), nullptr);
    EXPECT_EQ(platform::window_process_id(handle), GetCurrentProcessId());

    window.destroy();
    EXPECT_EQ(platform::find_window("", "Wexa(7)"), nullptr);
    EXPECT_EQ(platform::window_process_id(handle), 0u);
    EXPECT_EQ(platform::window_process_id(nullptr), 0u);
}
