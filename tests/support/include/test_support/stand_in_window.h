#pragma once
// A top-level window of another program (an emulator's, a dialog), as the platform's
// window calls find it. Linux: an entry of the platform's window table. Windows: a real
// window, hidden, with a thread of its own that runs its messages, so the calls reach the
// system (under wine that needs a display, a virtual one will do).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop_windows.h"

namespace test_support {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 1067;
    int height = 630;
};

class StandInWindow {
public:
    // `process_id` is the owner the window table reports on Linux; a real window belongs
    // to this process. Throws std::runtime_error when the window cannot be made.
    StandInWindow(const std::string& class_name, const std::string& title, std::uint32_t process_id,
                  const WindowGeometry& geometry = {});
    ~StandInWindow();  // the window is gone when it returns
    StandInWindow(const StandInWindow&) = delete;
    StandInWindow& operator=(const StandInWindow&) = delete;

    platform::WindowHandle handle() const;
    // What platform::window_process_id gives for it.
    std::uint32_t process_id() const;

    // Close requests are counted and otherwise ignored, as by a dialog that stays.
    void ignore_close_requests();
    // Minimised, as an emulator sent to the task bar.
    void minimise();

    // What the platform's window calls did to it. The counts include every request posted
    // before the call.
    bool minimised() const;
    bool visible() const;
    bool in_front() const;
    platform::ScreenRect rect() const;
    int close_requests() const;
    int moves() const;  // times it was moved or sized

private:
    struct Host;
    std::unique_ptr<Host> host_;
};

// The process id a stand-in window asked to belong to `wanted` really reports.
std::uint32_t stand_in_window_process_id(std::uint32_t wanted);

}  // namespace test_support
