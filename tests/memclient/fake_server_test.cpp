// The in-process fake memory server shares its descriptors with the client under test.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "memclient/qz.h"
#include "memserver/fake_memory_server.h"

namespace {

#ifndef _WIN32
bool has_input(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

// A connection that ended gave its descriptor back; stopping or terminating the server
// must not shut down whatever the process opened under that number since.
TEST(FakeServer, FinishedConnectionsLeaveReusedDescriptorsAlone)
{
    ASSERT_TRUE(QzStartup());
    for (const bool by_terminate : {false, true}) {
        SCOPED_TRACE(by_terminate ? "terminate" : "stop");
        memserver::FakeMemoryServer server;
        ASSERT_TRUE(server.start());
        const QzSocket first = QzServerConnect(server.port(), 1000);
        const QzSocket second = QzServerConnect(server.port(), 1000);
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
        ASSERT_TRUE(QzServerCloseConnection(first));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        std::vector<int> pairs;
        for (int i = 0; i < 8; ++i) {
            int pair[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            pairs.insert(pairs.end(), {pair[0], pair[1]});
        }
        if (by_terminate) {
            ASSERT_TRUE(QzServerTerminate(second));
            server.wait_until_terminated();
        }
        server.stop();
        for (int fd : pairs)
            EXPECT_FALSE(has_input(fd)) << "descriptor " << fd << " was shut down";
        for (int fd : pairs)
            ::close(fd);
        if (!by_terminate)
            QzServerCloseConnection(second);
    }
}
#endif

}  // namespace
