#include "platform/desktop_windows.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct TableWindow {
    uintptr_t key;
    std::string class_name;
    std::string title;
    uint32_t process_id;
    TableWindowState state;
};

struct WindowTable {
    std::mutex mutex;
    std::vector<TableWindow> windows;  // in the order they were registered
    uintptr_t next_key = 1;
    ScreenRect work_area{0, 0, 1920, 1040};
};

WindowTable& table()
{
    static WindowTable t;
    return t;
}

TableWindow* find_entry(WindowTable& t, WindowHandle window)
{
    const auto key = reinterpret_cast<uintptr_t>(window);
    for (TableWindow& w : t.windows) {
        if (w.key == key)
            return &w;
    }
    return nullptr;
}

}  // namespace

WindowHandle find_window(const std::string& class_name, const std::string& title)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const TableWindow& w : t.windows) {
        if (w.title == title && (class_name.empty() || w.class_name == class_name))
            return reinterpret_cast<WindowHandle>(w.key);
    }
    return nullptr;
}

uint32_t window_process_id(WindowHandle window)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const TableWindow* w = find_entry(t, window);
    return w ? w->process_id : 0;
}

std::vector<WindowHandle> top_level_windows()
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<WindowHandle> handles;
    handles.reserve(t.windows.size());
    for (const TableWindow& w : t.windows)
        handles.push_back(reinterpret_cast<WindowHandle>(w.key));
    return handles;
}

std::string window_title(WindowHandle window)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const TableWindow* w = find_entry(t, window);
    return w ? w->title : std::string();
}

bool post_close_request(WindowHandle window)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    TableWindow* w = find_entry(t, window);
    if (!w)
        return false;
    ++w->state.close_requests;
    return true;
}

void bring_to_front(WindowHandle window)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    TableWindow* target = find_entry(t, window);
    if (!target)
        return;
    for (TableWindow& w : t.windows)
        w.state.in_front = false;
    target->state.minimised = false;
    target->state.visible = true;
    target->state.in_front = true;
}

bool is_window(WindowHandle window)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return find_entry(t, window) != nullptr;
}

std::optional<ScreenRect> window_rect(WindowHandle window)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const TableWindow* w = find_entry(t, window);
    if (!w)
        return std::nullopt;
    return w->state.rect;
}

bool move_window(WindowHandle window, const ScreenRect& rect)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    TableWindow* w = find_entry(t, window);
    if (!w)
        return false;
    w->state.rect = rect;
    ++w->state.moves;
    return true;
}

ScreenRect primary_work_area()
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.work_area;
}

void set_primary_work_area(const ScreenRect& area)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.work_area = area;
}

void set_window_state(WindowHandle window, const TableWindowState& state)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (TableWindow* w = find_entry(t, window))
        w->state = state;
}

TableWindowState window_state(WindowHandle window)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const TableWindow* w = find_entry(t, window);
    return w ? w->state : TableWindowState{};
}

WindowHandle register_window(const std::string& class_name, const std::string& title,
                             uint32_t process_id)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t key = t.next_key++;
    t.windows.push_back({key, class_name, title, process_id, {}});
    return reinterpret_cast<WindowHandle>(key);
}

void unregister_window(WindowHandle window)
{
    const auto key = reinterpret_cast<uintptr_t>(window);
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.windows.erase(std::remove_if(t.windows.begin(), t.windows.end(),
                                   [key](const TableWindow& w) { return w.key == key; }),
                    t.windows.end());
}

}  // namespace platform
