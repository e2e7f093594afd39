/*
 * Windows end of the control channel. Connection opens a TCP socket to the loopback port that the
 * fixture wrote to a file, sends each request as a length-prefixed JSON frame, and waits for one
 * framed answer. An {"error": ...} answer becomes a std::runtime_error, and otherwise the "result"
 * value is returned. A mutex keeps the request/answer pairs of concurrent callers from
 * interleaving, and shared_connection gives one process-wide connection for calls that need no
 * service.
 */
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "control_client.h"

#include <fstream>
#include <stdexcept>

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

namespace webservice::control {

namespace {

// A call that takes longer means the server is stuck; the test fails instead of hanging.
constexpr DWORD kCallLimitMs = 30000;

// The port file is read once and cached in a function-local static. Because a static whose
// initializer throws is initialized again on the next call, a missing file is reported on every
// attempt. A value of 0, or one above 65535, is rejected.
std::uint16_t control_port()
{
    static const std::uint16_t port = [] {
        std::ifstream in(VELMORA_WEBSERVICE_CONTROL_PORT_FILE);
        unsigned long value = 0;
        if (!(in >> value) || value == 0 || value > 65535)
            throw std::runtime_error(
                "no stand-in control server: " VELMORA_WEBSERVICE_CONTROL_PORT_FILE
                " is missing (ctest starts it with the webservice_control fixture)");
        return static_cast<std::uint16_t>(value);
    }();
    return port;
}

// Repeats send until the whole buffer is out; a zero or negative return, including a timeout,
// gives false.
bool send_all(SOCKET s, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const int n = ::send(s, data.data() + done, static_cast<int>(data.size() - done), 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; end of file, an error or the receive timeout gives false.
bool receive_all(SOCKET s, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const int n = ::recv(s, data + done, static_cast<int>(size - done), 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

Connection::Connection()
{
    // WSAStartup runs once per process and its result is cached, so a failure throws from every
    // later Connection as well.
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw std::runtime_error("WSAStartup failed");
    const std::uint16_t port = control_port();
    // Not inherited: a child the test starts must not keep the session alive.
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        throw std::runtime_error("cannot make a socket");
    // TCP_NODELAY sends small frames at once. The timeouts below make a stuck send or recv fail
    // after kCallLimitMs instead of blocking.
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kCallLimitMs), sizeof kCallLimitMs);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kCallLimitMs), sizeof kCallLimitMs);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(s);
        throw std::runtime_error("cannot reach the stand-in control server on 127.0.0.1:" +
                                 std::to_string(port));
    }
    // The socket is stored as an integer, which the header can name without Winsock types.
    socket_ = static_cast<std::uintptr_t>(s);
}

Connection::~Connection() { ::closesocket(static_cast<SOCKET>(socket_)); }

// The lock is held for the whole exchange, so one caller's answer is never read by another.
Json Connection::call(const Json& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const SOCKET s = static_cast<SOCKET>(socket_);
    const std::string name = request.value("call", "");
    unsigned char header[4];
    if (!send_all(s, encode_frame(request)) ||
        !receive_all(s, reinterpret_cast<char*>(header), sizeof header))
        throw std::runtime_error("control call '" + name + "' got no answer");
    // The length is checked against kMaxFrame before the body buffer is allocated.
    const std::uint32_t length = frame_length(header);
    if (length > kMaxFrame)
        throw std::runtime_error("control answer too large");
    std::string body(length, '\0');
    if (!receive_all(s, body.data(), body.size()))
        throw std::runtime_error("control call '" + name + "' got half an answer");
    // A server-side failure arrives as {"error": message} and is rethrown here with that message.
    const Json answer = decode_body(body);
    if (answer.contains("error"))
        throw std::runtime_error(answer.at("error").get<std::string>());
    return answer.at("result");
}

// Built on first use and kept until the process exits; if its constructor throws, the next call
// tries again.
Connection& shared_connection()
{
    static Connection connection;
    return connection;
}

}  // namespace webservice::control
