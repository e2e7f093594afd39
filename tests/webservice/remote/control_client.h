#pragma once
// The Windows tests' end of the control channel to the Linux stand-in service.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "../control/control_wire.h"

namespace webservice::control {

class Connection {
public:
    // Connects to the control server whose port the fixture wrote to the port file.
    // Throws std::runtime_error when it cannot.
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends `request` ({"call": name, ...}) and returns the result; throws
    // std::runtime_error with the server's message when the call failed there.
    Json call(const Json& request);

private:
    std::mutex mutex_;
    std::uintptr_t socket_;
};

// One connection for the calls that need no service of their own.
Connection& shared_connection();

}  // namespace webservice::control
