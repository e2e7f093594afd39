#include "test_support/log_recorder.h"

#include <chrono>
#include <stdexcept>

namespace test_support {

LogRecorder::LogRecorder()
    : sink_(platform::log::add_sink([this](const platform::log::Record& record) {
          std::lock_guard<std::mutex> lock(mutex_);
          records_.push_back(record);
      }))
{
}

LogRecorder::~LogRecorder() { platform::log::remove_sink(sink_); }

std::vector<platform::log::Record> LogRecorder::records()
{
    // A hang guard only: delivery takes no time worth waiting for.
    if (!platform::log::flush(std::chrono::minutes(2)))
        throw std::runtime_error("the log's lines were not delivered");
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<std::string> LogRecorder::texts(platform::log::Subsystem subsystem)
{
    std::vector<std::string> texts;
    for (const auto& record : records()) {
        if (record.subsystem == subsystem)
            texts.push_back(record.text);
    }
    return texts;
}

}  // namespace test_support
