/*
 * Runs posted actions in order, one at a time, on a single background thread that the first post
 * starts. The loop runs each action with the lock released, so post and wait_idle are not held up
 * by it. Afterwards it notifies, so wait_idle can see an empty queue with nothing running.
 */
#include "bot/action_runner.h"

#include <chrono>

#include "platform/thread_priority.h"

// The stop flag and the guard's lock are what let halt_input promise that no command starts after
// it returns.
ActionRunner::~ActionRunner()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        // Actions still queued are dropped unrun; one that is already running finishes before the
        // join returns.
        queue_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ActionRunner::post(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_)
        return;
    queue_.push_back(std::move(action));
    if (!thread_.joinable())
        thread_ = std::thread([this] { loop(); });
    changed_.notify_all();
}

bool ActionRunner::wait_idle(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return queue_.empty() && !running_action_; });
}

void ActionRunner::loop()
{
    // Started from the GUI thread, but its actions and their adb runs must not compete with it.
    platform::lower_this_thread_priority();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (closing_)
            return;
        std::function<void()> action = std::move(queue_.front());
        queue_.pop_front();
        running_action_ = true;
        lock.unlock();
        action();
        lock.lock();
        running_action_ = false;
        changed_.notify_all();
    }
}
