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
};

struct WindowTable {
    std::mutex mutex;
    std::vector<TableWindow> windows;  // in the order they were registered
    uintptr_t next_key = 1;
};

WindowTable& table()
{
    static WindowTable t;
    return t;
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
    const auto key = reinterpret_cast<uintptr_t>(window);
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const TableWindow& w : t.windows) {
        if (w.key == key)
            return w.process_id;
    }
    return 0;
}

WindowHandle register_window(const std::string& class_name, const std::string& title,
                             uint32_t process_id)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t key = t.next_key++;
    t.windows.push_back({key, class_name, title, process_id});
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
