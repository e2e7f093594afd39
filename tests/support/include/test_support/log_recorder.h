#pragma once
// Keeps the log's lines while it lives, for tests that check what was logged.

#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

namespace test_support {

class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Every line so far, once the lines written before the call have been delivered.
    std::vector<platform::log::Record> records();
    // Of those, the texts of one subsystem's lines.
    std::vector<std::string> texts(platform::log::Subsystem subsystem);

private:
    std::mutex mutex_;
    std::vector<platform::log::Record> records_;
    int sink_;
};

}  // namespace test_support
