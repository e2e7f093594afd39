#pragma once
// Serves the stand-in's control channel (see control/control_wire.h) on 127.0.0.1: every
// connection is one session that may start one stand-in service, which ends with it.

#include <cstdint>
#include <memory>

namespace webservice {

class ControlServer {
public:
    // Listens at once on a free port. Throws std::runtime_error on failure.
    ControlServer();
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    std::uint16_t port() const;

    // Closes every session and joins the threads.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace webservice
