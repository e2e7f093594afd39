#include "platform/background_threads.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct Entry {
    std::thread thread;
    bool body_done = false;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable body_ended;
    std::list<Entry> entries;

    // Joins the threads whose body has returned: what is left of them is the thread's own
    // end, which a join waits for too.
    void join_finished(std::unique_lock<std::mutex>& lock)
    {
        std::list<Entry> finished;
        for (auto it = entries.begin(); it != entries.end();) {
            auto next = std::next(it);
            if (it->body_done)
                finished.splice(finished.end(), entries, it);
            it = next;
        }
        lock.unlock();
        for (Entry& e : finished)
            if (e.thread.joinable())
                e.thread.join();
        lock.lock();
    }
};

// Never destroyed: a thread may still end while the program's statics go.
Registry& registry()
{
    static Registry* const r = new Registry;
    return *r;
}

}  // namespace

void start_background_thread(std::function<void()> body)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    r.join_finished(lock);
    r.entries.emplace_back();
    Entry& entry = r.entries.back();
    try {
        // The entry is filled under the lock, so the thread sees its own entry complete.
        entry.thread = std::thread([&r, &entry, body = std::move(body)] {
            body();
            {
                std::lock_guard<std::mutex> done(r.mutex);
                entry.body_done = true;
            }
            r.body_ended.notify_all();
        });
    } catch (...) {
        r.entries.pop_back();
        throw;
    }
}

bool wait_for_background_threads(std::chrono::milliseconds bound)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    const bool all_done = r.body_ended.wait_for(lock, bound, [&r] {
        return std::all_of(r.entries.begin(), r.entries.end(),
                           [](const Entry& e) { return e.body_done; });
    });
    r.join_finished(lock);
    return all_done;
}

}  // namespace platform
