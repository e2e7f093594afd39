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
    state.rect = {geometry.x, geometry.y, geometry.width, geometry.height};
    platform::set_window_state(host_->handle, state);
}

StandInWindow::~StandInWindow() { platform::unregister_window(host_->handle); }

platform::WindowHandle StandInWindow::handle() const { return host_->handle; }
std::uint32_t StandInWindow::process_id() const { return host_->process_id; }

std::uint32_t stand_in_window_process_id(std::uint32_t wanted) { return wanted; }

}  // namespace test_support
