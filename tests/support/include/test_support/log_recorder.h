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
    // Their texts as the console shows them, each with a line break: all, the error lines
    // alone, or all but those.
    std::string text();
    std::string errors();
    std::string others();

private:
    enum class Lines { all, errors, others };
    std::string text_of(Lines which);
    std::mutex mutex_;
    std::vector<platform::log::Record> records_;
    int sink_;
};

}  // namespace test_support
