// Memory-server replies, served from a loopback socket: the input is the whole byte stream
// a server sends back while the client finds the game, reads memory and walks modules.
// Whatever it holds, every call ends, writes only within its buffers and reports read
// counts within what was asked.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fuzz_support.h"
#include "memclient/connection.h"
#include "memclient/qz.h"

namespace {

// A listener on 127.0.0.1 that answers each connection with the given bytes, then reads
// until the client closes.
class ReplyServer {
public:
    ReplyServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        FUZZ_CHECK(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0);
        FUZZ_CHECK(::listen(listener_, 4) == 0);
        FUZZ_CHECK(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        port_ = ntohs(address.sin_port);
    }
    ~ReplyServer() { ::close(listener_); }

    std::uint16_t port() const { return port_; }

    // Serves one connection on a thread of its own.
    std::thread serve(std::string reply)
    {
        return std::thread([this, reply = std::move(reply)] {
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                return;
            for (size_t done = 0; done < reply.size();) {
                const ssize_t n = ::send(peer, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::shutdown(peer, SHUT_WR);
            char scratch[4096];
            while (::recv(peer, scratch, sizeof scratch, 0) > 0) {
            }
            ::close(peer);
        });
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

// Runs the client's calls against one reply stream.
void client_calls(QzSocket socket)
{
    char version[16] = {};
    QzServerGetVersion(socket, version, sizeof version);
    QzGetProcessID(socket, "zenq");
    const std::int32_t process = QzOpenProcess(socket, 0x1F0FFF, false, 4321);
    QzGetModuleBase(socket, 4321, "libgame");

    unsigned char buffer[64];
    std::int32_t count = -7;
    QzReadProcessMemory(socket, process, 0x1000, buffer, sizeof buffer, &count);
    FUZZ_CHECK(count >= -7 && count <= static_cast<std::int32_t>(sizeof buffer));
    count = -7;
    QzReadDataPointer(socket, process, 0x2000, {4, 8, 12}, buffer, 16, &count);
    FUZZ_CHECK(count >= -7 && count <= 16);
    QzMemoryBasicInformation info{};
    FUZZ_CHECK(QzVirtualQueryEx(socket, process, 0x3000, &info, sizeof info) <= sizeof info);
    const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The written count is the server's own word and is passed on as it is.
    QzWriteProcessMemory(socket, process, 0x4000, data, sizeof data, &count);
    QzGetDeviceArchitecture(socket);
    QzCloseHandle(socket, process);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static ReplyServer server;
    static const bool started = [] {
        memclient::set_reply_time_limit(std::chrono::milliseconds(2000));
        memclient::set_walk_time_limit(std::chrono::milliseconds(2000));
        return QzStartup();
    }();
    FUZZ_CHECK(started);

    std::thread serving = server.serve(std::string(reinterpret_cast<const char*>(bytes), size));
    QzSocket socket = 0;
    FUZZ_CHECK(ConnectWithTimeout(&socket, "127.0.0.1", server.port(), 1000));
    client_calls(socket);
    // A close command that cannot go out leaves the socket to its owner.
    if (!QzServerCloseConnection(socket))
        ::close(static_cast<int>(socket));
    serving.join();
    return 0;
}
