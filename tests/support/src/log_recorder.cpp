/*
 * Collects every log record delivered while the recorder lives, through a sink added in the
 * constructor and removed in the destructor. The sink appends under a mutex that the readers also
 * take. Each read first flushes the log so that records already logged are in the list, then
 * copies the list. text, errors and others join the chosen records' text, one line each.
 */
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

std::string LogRecorder::text_of(Lines which)
{
    std::string text;
    for (const auto& record : records()) {
        const bool error = record.level == platform::log::Level::error;
        // For errors, error == true keeps only error-level lines; for others, error == false keeps
        // the rest; all skips the test.
        if (which == Lines::all || error == (which == Lines::errors))
            text += record.text + "\n";
    }
    return text;
}

std::string LogRecorder::text() { return text_of(Lines::all); }
std::string LogRecorder::errors() { return text_of(Lines::errors); }
std::string LogRecorder::others() { return text_of(Lines::others); }

}  // namespace test_support
