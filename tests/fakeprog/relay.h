#pragma once
// The fake program's relay: with the rule action "relay=<port>" it sends its name and
// arguments to 127.0.0.1:<port> and answers with what comes back, so a simulator in the
// test process can answer every call. POSIX only.
//
// Request: u32 count, then count texts (the program name first); a text is u32 length
// and bytes. Reply: i32 exit code, then the standard output and error texts. Little
// endian. The simulator may hold a reply for as long as the call should block.

#include <cstdint>
#include <string>
#include <vector>

#ifndef _WIN32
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

#ifndef _WIN32

// Reads exactly `size` bytes; false when the peer closes first.
inline bool read_exact(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool read_u32(int fd, std::uint32_t& v)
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

inline bool read_text(int fd, std::string& text)
{
    std::uint32_t size = 0;
    if (!read_u32(fd, size) || size > kMaxRelayText)
        return false;
    text.assign(size, '\0');
    return size == 0 || read_exact(fd, &text[0], size);
}

inline bool write_all(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool read_request(int fd, std::vector<std::string>& words)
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

// One call through the relay; false when the simulator cannot be reached or hangs up.
inline bool relay_call(std::uint16_t port, const std::vector<std::string>& words, RelayReply& reply)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::uint32_t code = 0;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    write_all(fd, encode_request(words)) && read_u32(fd, code) &&
                    read_text(fd, reply.out) && read_text(fd, reply.err);
    ::close(fd);
    reply.exit_code = static_cast<int>(code);
    return ok;
}

#endif

}  // namespace fakeprog
