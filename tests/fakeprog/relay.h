#pragma once
// The fake program's relay: with the rule action "relay=<port>" it sends its name and
// arguments to 127.0.0.1:<port> and answers with what comes back, so a simulator in the
// test process can answer every call. POSIX only.
//
// Request: u32 count, then count texts (the program name first); a text is u32 length
// and bytes. Reply: i32 exit code, then the standard output and error texts. Little
// endian. The simulator may hold a reply for as long as the call should block.

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace fakeprog {

struct RelayReply {
    int exit_code = 0;
    std::string out;
    std::string err;
};

inline void put_u32(std::string& to, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        to += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void put_text(std::string& to, const std::string& text)
{
    put_u32(to, static_cast<std::uint32_t>(text.size()));
    to += text;
}

inline std::string encode_request(const std::vector<std::string>& words)
{
    std::string out;
    put_u32(out, static_cast<std::uint32_t>(words.size()));
    for (const auto& w : words)
        put_text(out, w);
    return out;
}

inline std::string encode_reply(const RelayReply& reply)
{
    std::string out;
    put_u32(out, static_cast<std::uint32_t>(reply.exit_code));
    put_text(out, reply.out);
    put_text(out, reply.err);
    return out;
}

#ifdef _WIN32
using RelaySocket = SOCKET;
constexpr RelaySocket kNoRelaySocket = INVALID_SOCKET;
inline void close_relay_socket(RelaySocket s) { ::closesocket(s); }
constexpr int kSendFlags = 0;
#else
using RelaySocket = int;
constexpr RelaySocket kNoRelaySocket = -1;
inline void close_relay_socket(RelaySocket s) { ::close(s); }
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Reads exactly `size` bytes; false when the peer closes first.
inline bool read_exact(RelaySocket fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const auto n = ::recv(fd, p, static_cast<int>(size), 0);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool read_u32(RelaySocket fd, std::uint32_t& v)
{
    unsigned char b[4];
    if (!read_exact(fd, b, 4))
        return false;
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

// Texts longer than this are refused: the peer is a test's, but a bad frame must not
// make the reader allocate without bound.
constexpr std::uint32_t kMaxRelayText = 16u << 20;

inline bool read_text(RelaySocket fd, std::string& text)
{
    std::uint32_t size = 0;
    if (!read_u32(fd, size) || size > kMaxRelayText)
        return false;
    text.assign(size, '\0');
    return size == 0 || read_exact(fd, &text[0], size);
}

inline bool write_all(RelaySocket fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const auto n = ::send(fd, data.data() + done, static_cast<int>(data.size() - done), kSendFlags);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool read_request(RelaySocket fd, std::vector<std::string>& words)
{
    std::uint32_t count = 0;
    if (!read_u32(fd, count) || count > 4096)
        return false;
    words.resize(count);
    for (auto& w : words) {
        if (!read_text(fd, w))
            return false;
    }
    return true;
}

inline int last_socket_error()
{
#ifdef _WIN32
    return ::WSAGetLastError();
#else
    return errno;
#endif
}

// A hang-up or a bad frame sets no error: cleared first, it then reads 0, not an old code.
inline void clear_socket_error()
{
#ifdef _WIN32
    ::WSASetLastError(0);
#else
    errno = 0;
#endif
}

// One call through the relay. Empty when the simulator answered; else the step that
// failed and the socket's error code (0: the simulator hung up or sent a bad frame), for
// the caller's message.
inline std::string relay_call(std::uint16_t port, const std::vector<std::string>& words,
                              RelayReply& reply)
{
    const RelaySocket fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == kNoRelaySocket)
        return "socket failed, error " + std::to_string(last_socket_error());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::uint32_t code = 0;
    std::string failure;
    clear_socket_error();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        failure = "connect failed";
    else if (!write_all(fd, encode_request(words)))
        failure = "send failed";
    else if (!read_u32(fd, code) || !read_text(fd, reply.out) || !read_text(fd, reply.err))
        failure = "reply cut short";
    if (!failure.empty())
        failure += ", error " + std::to_string(last_socket_error());
    close_relay_socket(fd);
    reply.exit_code = static_cast<int>(code);
    return failure;
}

}  // namespace fakeprog
