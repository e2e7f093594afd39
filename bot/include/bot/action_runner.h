#pragma once
// A thread of its own for slow actions asked for on the GUI thread (adb commands), run one
// after another in the order given.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ActionRunner {
public:
    ActionRunner() = default;
    // Drops what has not started and waits for the action under way.
    ~ActionRunner();
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    void post(std::function<void()> action);
    // True when nothing is queued or running, within `ms`.
    bool wait_idle(int ms);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool running_action_ = false;
    bool closing_ = false;
    std::thread thread_;  // started by the first post
};
