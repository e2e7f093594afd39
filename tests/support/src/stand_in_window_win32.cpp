#include "test_support/stand_in_window.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

std::wstring widen(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// Kept by the window (GWLP_USERDATA) and its owner; counted on the window's thread. The
// window is subclassed, as a class name may be a system class ("#32770", the dialogs').
struct Seen {
    std::atomic<int> close_requests{0};
    std::atomic<int> moves{0};
    std::atomic<bool> ignore_close{false};
    std::atomic<unsigned> settled{0};  // the last settle mark the thread took
    WNDPROC class_procedure = nullptr;  // what the window's class does with the rest
};

// Posted behind other requests: when the thread takes it, it has taken them too.
constexpr UINT kSettleMark = WM_APP + 1;

LRESULT CALLBACK stand_in_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    auto* seen = reinterpret_cast<Seen*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (seen) {
        switch (message) {
        case WM_CLOSE:
            ++seen->close_requests;
            if (seen->ignore_close)
                return 0;
            break;
        case WM_WINDOWPOSCHANGED: {
            const auto* position = reinterpret_cast<const WINDOWPOS*>(l);
            if ((position->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
                ++seen->moves;
            break;
        }
        case kSettleMark:
            seen->settled = static_cast<unsigned>(w);
            return 0;
        default:
            break;
        }
    }
    return seen ? ::CallWindowProcW(seen->class_procedure, window, message, w, l)
                : ::DefWindowProcW(window, message, w, l);
}

// Classes are process-wide; the first window of a name registers it.
bool ensure_class(const std::wstring& name)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), name.c_str(), &existing))
        return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name.c_str();
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// How long a window may take to appear, or its thread to take the request to end.
constexpr auto kCreateLimit = std::chrono::seconds(20);

}  // namespace

struct StandInWindow::Host {
    std::thread thread;
    DWORD thread_id = 0;
    HWND window = nullptr;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    unsigned last_mark = 0;

    // Waits until the window's thread has taken every request posted so far.
    void settle()
    {
        const unsigned mark = ++last_mark;
        if (!::PostMessageW(window, kSettleMark, mark, 0))
            return;  // the window is gone
        const auto limit = std::chrono::steady_clock::now() + kCreateLimit;
        while (seen->settled != mark && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

StandInWindow::StandInWindow(const std::string& class_name, const std::string& title,
                             std::uint32_t, const WindowGeometry& geometry)
    : host_(std::make_unique<Host>())
{
    struct Created {
        HWND window;
        DWORD thread_id;
    };
    // Shared with the thread, which may outlive a constructor that gave up on it.
    auto created = std::make_shared<std::promise<Created>>();
    std::future<Created> result = created->get_future();
    const std::wstring wide_class = widen(class_name.empty() ? "VelmoraStandIn" : class_name);
    const std::wstring wide_title = widen(title);
    host_->thread = std::thread([created, wide_class, wide_title, geometry, seen = host_->seen] {
        // Left hidden: lookups find it all the same, and under wine a shown window's end
        // waits two seconds for a window manager that a virtual display does not have.
        HWND window = nullptr;
        if (ensure_class(wide_class)) {
            window = ::CreateWindowExW(0, wide_class.c_str(), wide_title.c_str(),
                                       WS_OVERLAPPEDWINDOW, geometry.x, geometry.y, geometry.width,
                                       geometry.height, nullptr, nullptr,
                                       ::GetModuleHandleW(nullptr), nullptr);
        }
        if (window) {
            seen->class_procedure =
                reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC));
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(seen.get()));
            ::SetWindowLongPtrW(window, GWLP_WNDPROC,
                                reinterpret_cast<LONG_PTR>(&stand_in_procedure));
        }
        // The window made the thread's message queue, so WM_QUIT can be posted from now on.
        created->set_value({window, ::GetCurrentThreadId()});
        if (!window)
            return;
        // Runs until the owner posts WM_QUIT; a close request destroys the window on the
        // way, as the default handling does for a real program.
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (::IsWindow(window))
            ::DestroyWindow(window);
    });
    if (result.wait_for(kCreateLimit) != std::future_status::ready) {
        host_->thread.detach();  // a hung window station: not waited for without end
        throw std::runtime_error("no window " + title + " within the time limit");
    }
    const Created c = result.get();
    if (!c.window) {
        host_->thread.join();  // it ends by itself without a window
        throw std::runtime_error("cannot create the window " + title);
    }
    host_->window = c.window;
    host_->thread_id = c.thread_id;
}

StandInWindow::~StandInWindow()
{
    // A full message queue refuses the post for a while; a thread that never takes it is
    // left behind rather than waited for without end.
    const auto limit = std::chrono::steady_clock::now() + kCreateLimit;
    while (!::PostThreadMessageW(host_->thread_id, WM_QUIT, 0, 0)) {
        if (std::chrono::steady_clock::now() > limit) {
            host_->thread.detach();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    host_->thread.join();
}

platform::WindowHandle StandInWindow::handle() const { return host_->window; }

std::uint32_t StandInWindow::process_id() const { return ::GetCurrentProcessId(); }

void StandInWindow::ignore_close_requests() { host_->seen->ignore_close = true; }

void StandInWindow::minimise() { ::ShowWindow(host_->window, SW_SHOWMINNOACTIVE); }

bool StandInWindow::minimised() const { return ::IsIconic(host_->window) != FALSE; }
bool StandInWindow::visible() const { return ::IsWindowVisible(host_->window) != FALSE; }
bool StandInWindow::in_front() const { return ::GetForegroundWindow() == host_->window; }

platform::ScreenRect StandInWindow::rect() const
{
    host_->settle();
    return platform::window_rect(host_->window).value_or(platform::ScreenRect{});
}

int StandInWindow::close_requests() const
{
    host_->settle();
    return host_->seen->close_requests;
}

int StandInWindow::moves() const
{
    host_->settle();
    return host_->seen->moves;
}

std::uint32_t stand_in_window_process_id(std::uint32_t) { return ::GetCurrentProcessId(); }

}  // namespace test_support
