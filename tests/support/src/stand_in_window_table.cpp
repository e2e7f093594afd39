/*
 * Stands in for a real window by registering an entry in platform's window table under the given
 * class, title and process id. Every state query and change goes through platform::window_state
 * and set_window_state on that entry. Close requests and moves are counted by the table, so the
 * window never goes away until the destructor unregisters it.
 */
#include "test_support/stand_in_window.h"

namespace test_support {

struct StandInWindow::Host {
    platform::WindowHandle handle = nullptr;
    std::uint32_t process_id = 0;
};

StandInWindow::StandInWindow(const std::string& class_name, const std::string& title,
                             std::uint32_t process_id, const WindowGeometry& geometry)
    : host_(std::make_unique<Host>())
{
    host_->handle = platform::register_window(class_name, title, process_id);
    host_->process_id = process_id;
    platform::TableWindowState state;
    // Only the rectangle is set; the other fields keep TableWindowState's defaults.
    state.rect = {geometry.x, geometry.y, geometry.width, geometry.height};
    platform::set_window_state(host_->handle, state);
}

StandInWindow::~StandInWindow() { platform::unregister_window(host_->handle); }

platform::WindowHandle StandInWindow::handle() const { return host_->handle; }
std::uint32_t StandInWindow::process_id() const { return host_->process_id; }

// The table never closes a window: requests are only counted.
void StandInWindow::ignore_close_requests() {}

void StandInWindow::minimise()
{
    // Read, change and write back, so the counts and other fields of the state survive.
    platform::TableWindowState state = platform::window_state(host_->handle);
    state.minimised = true;
    platform::set_window_state(host_->handle, state);
}

bool StandInWindow::minimised() const { return platform::window_state(host_->handle).minimised; }
bool StandInWindow::visible() const { return platform::window_state(host_->handle).visible; }
bool StandInWindow::in_front() const { return platform::window_state(host_->handle).in_front; }
platform::ScreenRect StandInWindow::rect() const { return platform::window_state(host_->handle).rect; }
int StandInWindow::close_requests() const
{
    return platform::window_state(host_->handle).close_requests;
}
int StandInWindow::moves() const { return platform::window_state(host_->handle).moves; }

// A table window may claim any process id, so the id asked for is used unchanged.
std::uint32_t stand_in_window_process_id(std::uint32_t wanted) { return wanted; }

}  // namespace test_support
