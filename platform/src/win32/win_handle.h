/*
 * Holds one kernel handle with move-only ownership and closes it when it is replaced or destroyed.
 */
#pragma once
// Ownership of kernel handles.

#include <windows.h>

namespace platform::win32 {

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return h_; }
    // Both null and INVALID_HANDLE_VALUE count as empty, so reset never closes either.
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    // Gives up ownership without closing; the caller must close the result.
    HANDLE release()
    {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr)
    {
        if (*this)
            ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

}  // namespace platform::win32
