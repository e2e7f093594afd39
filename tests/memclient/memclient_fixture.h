#pragma once
// A fake memory server on 127.0.0.1 with one game process, and a client connected to it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "memclient/connection.h"
#include "memclient/qz.h"
#include "memserver/fake_memory_server.h"
#include "test_support/log_recorder.h"

namespace memclient_test {

constexpr std::uint32_t kGamePid = 4321;
constexpr std::uint32_t kSystemPid = 812;

inline std::vector<std::uint8_t> le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

inline std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QzStartup());
        memclient::set_reply_time_limit(std::chrono::seconds(3));
        server.add_process(kSystemPid, "com.android.systemui");
        server.add_process(kGamePid, "com.korvath.zenq");
        ASSERT_TRUE(server.start());
        socket = QzServerConnect(server.port(), 1000);
        ASSERT_NE(socket, 0u);
        handle = QzOpenProcess(socket, 0x1F0FFF, false, kGamePid);
        ASSERT_NE(handle, 0);
        server.record_requests(true);
    }

    void TearDown() override
    {
        if (socket != 0)
            QzServerCloseConnection(socket);
        server.stop();
    }

    // A new connection in place of the current one (after settings that apply to new ones).
    void reconnect()
    {
        if (socket != 0)
            QzServerCloseConnection(socket);
        socket = QzServerConnect(server.port(), 1000);
    }

    // The requests recorded since SetUp, of one command.
    std::vector<memserver::Request> requests_of(std::uint8_t command) const
    {
        std::vector<memserver::Request> out;
        for (auto& r : server.requests())
            if (r.command == command)
                out.push_back(r);
        return out;
    }

    memserver::FakeMemoryServer server;
    QzSocket socket = 0;
    std::int32_t handle = 0;
};

// What a piece of code logged, as the console shows the texts.
template <typename F>
std::string log_of(F&& f)
{
    test_support::LogRecorder recorder;
    f();
    return recorder.text();
}

template <typename F>
std::string errors_of(F&& f)
{
    test_support::LogRecorder recorder;
    f();
    return recorder.errors();
}

}  // namespace memclient_test
