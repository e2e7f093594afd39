#include "memclient/server_log.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "socket_io.h"
#include "platform/text.h"

std::atomic<unsigned char> server_log_enabled{1};

namespace {

bool logging_on() { return server_log_enabled.load(std::memory_order_relaxed) != 0; }

int print_to(std::FILE* stream, const char* format, va_list args)
{
    const int n = std::vfprintf(stream, format, args);
    std::fflush(stream);  // adb output should show as it comes
    return n;
}

}  // namespace

int LogOut(const char* format, ...)
{
    if (!logging_on())
        return 0;
    va_list args;
    va_start(args, format);
    const int n = print_to(stdout, format, args);
    va_end(args);
    return n;
}

int LogErr(const char* format, ...)
{
    if (!logging_on())
        return 0;
    va_list args;
    va_start(args, format);
    const int n = print_to(stderr, format, args);
    va_end(args);
    return n;
}

int LogOutW(const wchar_t* format, ...)
{
    if (!logging_on())
        return 0;
    // A C library may fix a stream to narrow or wide at its first write, and the narrow
    // log writes first; so format wide and write the text narrow, as UTF-8.
    std::vector<wchar_t> buffer(512);
    for (;;) {
        va_list args;
        va_start(args, format);
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0) {
            const std::string text = platform::wide_to_utf8(std::wstring_view(buffer.data(), n));
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return n;
        }
        if (buffer.size() >= (1u << 20))
            return n;
        buffer.resize(buffer.size() * 4);
    }
}

long RecvLogged(QzSocket socket, void* buffer, int length, int flags)
{
    const long n = memclient::net::receive_some(
        socket, buffer, length > 0 ? static_cast<std::size_t>(length) : 0, flags);
    if (n == 0)
        LogOut("Socket closed: %p\n", reinterpret_cast<void*>(socket));
    else if (n == memclient::net::kTimedOut)
        LogOut("Socket timed out: %p\n", reinterpret_cast<void*>(socket));
    return n;
}
