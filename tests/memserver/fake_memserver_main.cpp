// The fake memory server as a program of its own, for end-to-end runs:
//   fake_memserver [--port N] [--config FILE]
// It prints "listening on 127.0.0.1:<port>" and serves until a client sends the
// terminate command.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "memserver/fake_memory_server.h"
#include "memserver/server_config.h"

int main(int argc, char** argv)
{
    long port = 0;
    std::string config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--config" && i + 1 < argc) {
            config = argv[++i];
        } else {
            std::fprintf(stderr, "usage: fake_memserver [--port N] [--config FILE]\n");
            return 2;
        }
    }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "bad port %ld\n", port);
        return 2;
    }

    memserver::FakeMemoryServer server;
    if (!config.empty()) {
        std::ifstream in(config);
        std::string error;
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", config.c_str());
            return 2;
        }
        if (!memserver::load_config(server, in, &error)) {
            std::fprintf(stderr, "%s: %s\n", config.c_str(), error.c_str());
            return 2;
        }
    }
    if (!server.start(static_cast<std::uint16_t>(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.wait_until_terminated();
    server.stop();
    return 0;
}
