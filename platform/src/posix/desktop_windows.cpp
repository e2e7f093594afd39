/*
 * Keeps an in-memory table that stands in for the desktop's top-level windows: each registered
 * window gets a handle that is only a counter key, and queries and requests (title, process,
 * close, move, bring to front) read or change the state recorded for it. One process can publish
 * its table to a file with publish_windows, and from then on each register and unregister rewrites
 * that file whole. A process that does not publish, and finds a file named by
 * kSharedWindowsVariable, merges that file's windows into its own table at the start of each call
 * made through LockedTable. primary_work_area and set_primary_work_area take the lock directly and
 * skip that merge.
 */
#include "platform/desktop_windows.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {
namespace {

// One window of the table; its key is the value handed out as its WindowHandle, and state records
// what requests have done to it.
struct TableWindow {
    uintptr_t key;
    std::string class_name;
    std::string title;
    uint32_t process_id;
    TableWindowState state;
    // Lets sync_shared match this entry to the same file line on later reads, since the entry's
    // own key is a local one.
    uintptr_t shared_key = 0;  // the publisher's key; 0 for a window of this process
};

struct WindowTable {
    std::mutex mutex;
    std::vector<TableWindow> windows;  // in the order they were registered
    // Starts at 1 and only grows, so no handle is null (null means "not found") and no key is
    // reused.
    uintptr_t next_key = 1;
    ScreenRect work_area{0, 0, 1920, 1040};
    std::string published_file;  // empty while this process does not publish
};

// One published window per line: key, process id, class and title, split by tabs.
struct SharedWindow {
    uintptr_t key = 0;
    uint32_t process_id = 0;
    std::string class_name;
    std::string title;
};

// A tab or line break would split a field or a line of the published file, so such windows are
// left out of it.
bool publishable(const std::string& text)
{
    return text.find_first_of("\t\r\n") == std::string::npos;
}

std::vector<SharedWindow> read_shared_windows(const char* file)
{
    std::vector<SharedWindow> windows;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // A missing file yields no lines and so an empty list, which makes sync_shared drop every
    // shared window.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        SharedWindow w;
        std::string key, pid;
        // The title is read to the end of the line, so any further tabs stay in it; lines with
        // fewer than four fields are skipped.
        if (!std::getline(fields, key, '\t') || !std::getline(fields, pid, '\t') ||
            !std::getline(fields, w.class_name, '\t') || !std::getline(fields, w.title))
            continue;
        char* end = nullptr;
        w.key = std::strtoull(key.c_str(), &end, 10);
        // Key 0 is refused because a shared_key of 0 marks a window of this process.
        if (key.empty() || *end || w.key == 0)
            continue;
        const unsigned long long id = std::strtoull(pid.c_str(), &end, 10);
        // Process ids must be decimal and fit in 32 bits; anything else drops the line.
        if (pid.empty() || *end || id > UINT32_MAX)
            continue;
        w.process_id = static_cast<uint32_t>(id);
        windows.push_back(std::move(w));
    }
    return windows;
}

// The published windows as they are now: gone ones leave the table, new ones join it with
// keys of this process; a window that stays keeps its key and its state.
void sync_shared(WindowTable& t)
{
    const char* file = std::getenv(kSharedWindowsVariable);
    // A publishing process never reads back its own file; an unset or empty variable means nothing
    // is merged.
    if (!t.published_file.empty() || !file || !*file)
        return;
    const std::vector<SharedWindow> shared = read_shared_windows(file);
    auto listed = [&shared](uintptr_t key) {
        return std::any_of(shared.begin(), shared.end(),
                           [key](const SharedWindow& w) { return w.key == key; });
    };
    // Example: entries were made for published keys 5 and 7, and the file now lists 7 and 9; the
    // entry for 5 goes, 7 keeps its local key and state, and 9 joins with the next local key.
    t.windows.erase(std::remove_if(t.windows.begin(), t.windows.end(),
                                   [&](const TableWindow& w) {
                                       return w.shared_key != 0 && !listed(w.shared_key);
                                   }),
                    t.windows.end());
    for (const SharedWindow& w : shared) {
        const bool known = std::any_of(t.windows.begin(), t.windows.end(),
                                       [&w](const TableWindow& e) { return e.shared_key == w.key; });
        if (!known)
            t.windows.push_back({t.next_key++, w.class_name, w.title, w.process_id, {}, w.key});
    }
}

// Written beside the file and renamed over it, so a reader never sees half a table.
bool write_published(const WindowTable& t)
{
    std::ostringstream text;
    for (const TableWindow& w : t.windows) {
        if (publishable(w.class_name) && publishable(w.title))
            text << w.key << '\t' << w.process_id << '\t' << w.class_name << '\t' << w.title
                 << '\n';
    }
    // The temporary file is named after the published file plus ".new", so both sit in the same
    // directory.
    const std::string temporary = t.published_file + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), t.published_file.c_str()) == 0;
}

WindowTable& table()
{
    static WindowTable t;
    return t;
}

// The table with the published windows brought up to date, under its lock.
struct LockedTable {
    // t is declared before lock, so it is bound first and the lock is taken on its mutex before
    // sync_shared runs.
    LockedTable() : t(table()), lock(t.mutex) { sync_shared(t); }
    WindowTable& t;
    std::lock_guard<std::mutex> lock;
};

TableWindow* find_entry(WindowTable& t, WindowHandle window)
{
    // Handles are the keys cast back, so an unknown or stale handle simply finds no entry.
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
    LockedTable locked;
    WindowTable& t = locked.t;
    for (const TableWindow& w : t.windows) {
        // The first match in registration order wins; an empty class name matches any class.
        if (w.title == title && (class_name.empty() || w.class_name == class_name))
            return reinterpret_cast<WindowHandle>(w.key);
    }
    return nullptr;
}

uint32_t window_process_id(WindowHandle window)
{
    LockedTable locked;
    WindowTable& t = locked.t;
    const TableWindow* w = find_entry(t, window);
    return w ? w->process_id : 0;
}

std::vector<WindowHandle> top_level_windows()
{
    LockedTable locked;
    WindowTable& t = locked.t;
    std::vector<WindowHandle> handles;
    handles.reserve(t.windows.size());
    for (const TableWindow& w : t.windows)
        handles.push_back(reinterpret_cast<WindowHandle>(w.key));
    return handles;
}

std::string window_title(WindowHandle window)
{
    LockedTable locked;
    WindowTable& t = locked.t;
    const TableWindow* w = find_entry(t, window);
    return w ? w->title : std::string();
}

bool post_close_request(WindowHandle window)
{
    LockedTable locked;
    WindowTable& t = locked.t;
    TableWindow* w = find_entry(t, window);
    if (!w)
        return false;
    ++w->state.close_requests;
    return true;
}

void bring_to_front(WindowHandle window)
{
    LockedTable locked;
    WindowTable& t = locked.t;
    TableWindow* target = find_entry(t, window);
    if (!target)
        return;
    // At most one window is in front: every other window loses the flag first.
    for (TableWindow& w : t.windows)
        w.state.in_front = false;
    target->state.minimised = false;
    target->state.visible = true;
    target->state.in_front = true;
}

bool is_window(WindowHandle window)
{
    LockedTable locked;
    WindowTable& t = locked.t;
    return find_entry(t, window) != nullptr;
}

std::optional<ScreenRect> window_rect(WindowHandle window)
{
    LockedTable locked;
    WindowTable& t = locked.t;
    const TableWindow* w = find_entry(t, window);
    if (!w)
        return std::nullopt;
    return w->state.rect;
}

bool move_window(WindowHandle window, const ScreenRect& rect)
{
    LockedTable locked;
    WindowTable& t = locked.t;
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
    LockedTable locked;
    WindowTable& t = locked.t;
    if (TableWindow* w = find_entry(t, window))
        w->state = state;
}

TableWindowState window_state(WindowHandle window)
{
    LockedTable locked;
    WindowTable& t = locked.t;
    const TableWindow* w = find_entry(t, window);
    return w ? w->state : TableWindowState{};
}

WindowHandle register_window(const std::string& class_name, const std::string& title,
                             uint32_t process_id)
{
    LockedTable locked;
    WindowTable& t = locked.t;
    const uintptr_t key = t.next_key++;
    // A window registered here has a shared_key of 0, so publishing keeps it and sync_shared never
    // removes it.
    t.windows.push_back({key, class_name, title, process_id, {}});
    if (!t.published_file.empty())
        write_published(t);
    return reinterpret_cast<WindowHandle>(key);
}

void unregister_window(WindowHandle window)
{
    const auto key = reinterpret_cast<uintptr_t>(window);
    LockedTable locked;
    WindowTable& t = locked.t;
    t.windows.erase(std::remove_if(t.windows.begin(), t.windows.end(),
                                   [key](const TableWindow& w) { return w.key == key; }),
                    t.windows.end());
    if (!t.published_file.empty())
        write_published(t);
}

bool publish_windows(const std::string& file)
{
    WindowTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Shared windows leave the table first, so the file lists only windows of this process; they
    // do not come back if the write fails.
    t.windows.erase(std::remove_if(t.windows.begin(), t.windows.end(),
                                   [](const TableWindow& w) { return w.shared_key != 0; }),
                    t.windows.end());
    t.published_file = file;
    if (write_published(t))
        return true;
    // Clearing the name returns the table to not publishing, so the next LockedTable merges the
    // shared file again.
    t.published_file.clear();
    return false;
}

}  // namespace platform
