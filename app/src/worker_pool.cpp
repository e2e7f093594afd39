#include "worker_pool.h"

#include <QDebug>

#include <algorithm>
#include <chrono>

#include "device/qt_messages.h"

namespace {

// How often the deletion of a worker whose thread is finishing is tried again.
constexpr int kReapAgainMs = 10;
// Workers deleted in one turn of the event loop: after Stop All at 200 accounts, deleting
// them all at once held the window for tens of milliseconds on a busy machine.
constexpr int kReapsPerTurn = 16;

}  // namespace

ThreadStarter::ThreadStarter() : thread_([this] { loop(); }) {}

ThreadStarter::~ThreadStarter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void ThreadStarter::start(QThread* thread)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(thread);
    }
    changed_.notify_all();
}

bool ThreadStarter::withdraw(QThread* thread)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto queued = std::find(queue_.begin(), queue_.end(), thread);
    if (queued != queue_.end()) {
        queue_.erase(queued);
        return true;
    }
    changed_.wait(lock, [&] { return starting_ != thread; });
    return false;
}

void ThreadStarter::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (closing_)
            return;
        starting_ = queue_.front();
        queue_.pop_front();
        lock.unlock();
        starting_->start();
        lock.lock();
        starting_ = nullptr;
        changed_.notify_all();
    }
}

WorkerPool::WorkerPool(Factory make, Attach attach, QObject* parent)
    : QObject(parent), make_(std::move(make)), attach_(std::move(attach))
{
    reap_again_.setSingleShot(true);
    connect(&reap_again_, &QTimer::timeout, this, &WorkerPool::reap);
}

WorkerPool::~WorkerPool()
{
    stop_all_and_wait(shutdown_wait_ms);
}

GameWorker* WorkerPool::worker(const QString& device) const
{
    const auto it = running_.find(device);
    return it == running_.end() ? nullptr : it->second.get();
}

QStringList WorkerPool::devices() const
{
    QStringList names;
    for (const auto& entry : running_)
        names << entry.first;
    return names;
}

bool WorkerPool::start_pending(const QString& device) const
{
    return pending_starts_.contains(device);
}

void WorkerPool::cancel_start(const QString& device)
{
    pending_starts_.removeAll(device);
}

void WorkerPool::start(const QString& device)
{
    if (running_.count(device))
        return;
    const bool old_one_ending =
        std::any_of(ending_.begin(), ending_.end(),
                    [&](const Ending& e) { return e.worker->device_name() == device; });
    if (old_one_ending) {
        if (!pending_starts_.contains(device))
            pending_starts_ << device;
        return;
    }
    std::unique_ptr<GameWorker> made = make_(device);
    if (!made)
        return;
    GameWorker* worker = made.get();
    if (wait_clock_)
        worker->use_wait_clock(wait_clock_);
    attach_(*worker);
    // QThread's own signal, not the worker's finished(QString).
    connect(worker, &QThread::finished, this, [this, worker] { on_thread_finished(worker); });
    running_.emplace(device, std::move(made));
    starter_.start(worker);
}

void WorkerPool::stop(const QString& device) { stop_within(device, GameWorker::input_halt_bound); }

void WorkerPool::stop_within(const QString& device, std::chrono::milliseconds input_bound)
{
    pending_starts_.removeAll(device);
    const auto it = running_.find(device);
    if (it == running_.end())
        return;
    std::unique_ptr<GameWorker> worker = std::move(it->second);
    running_.erase(it);
    worker->stop_within(input_bound);
    // A worker whose thread never started has nothing to wait for; one whose thread has
    // started is heard of through on_thread_finished.
    const bool never_started = starter_.withdraw(worker.get());
    ending_.push_back({std::move(worker), never_started});
    if (never_started)
        reap();
}

void WorkerPool::stop_all()
{
    // Flags only: with every account busy, waiting here for inputs just decided on held
    // the window up to the whole bound. Each worker still starts no input once it sees
    // its flag.
    for (const QString& device : devices())
        stop_within(device, std::chrono::milliseconds(0));
}

void WorkerPool::give_back()
{
    lent_ = nullptr;
    reap();
}

void WorkerPool::on_thread_finished(GameWorker* worker)
{
    for (Ending& e : ending_) {
        if (e.worker.get() == worker)
            e.thread_done = true;
    }
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        if (it->second.get() == worker) {
            const QString device = it->first;
            ending_.push_back({std::move(it->second), true});
            running_.erase(it);
            emit ended_by_itself(device);
            break;
        }
    }
    // Threads stopped together finish together: their deletions are spread over turns.
    reap_within(0);
}

void WorkerPool::reap_within(int ms)
{
    if (!reap_again_.isActive() || reap_again_.remainingTime() > ms)
        reap_again_.start(ms);
}

void WorkerPool::reap()
{
    QStringList freed;
    bool finishing = false;
    for (auto it = ending_.begin(); it != ending_.end();) {
        GameWorker* worker = it->worker.get();
        if (worker == lent_ || !it->thread_done) {
            ++it;
        } else if (freed.size() == kReapsPerTurn) {
            reap_within(0);
            break;
        } else if (worker->wait_for_end(0)) {
            freed << worker->device_name();
            it = ending_.erase(it);
        } else {
            finishing = true;
            ++it;
        }
    }
    if (finishing)
        reap_within(kReapAgainMs);
    for (const QString& device : freed) {
        if (pending_starts_.removeAll(device) > 0)
            start(device);
    }
}

bool WorkerPool::stop_all_and_wait(int bound_ms)
{
    pending_starts_.clear();
    stop_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    bool all_ended = true;
    for (Ending& e : ending_) {
        std::unique_ptr<GameWorker>& worker = e.worker;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (worker->wait_for_end(static_cast<int>(std::max<int64_t>(left.count(), 0))))
            continue;
        // Deleting it would block until it ends: better to leave it than to hang.
        qCWarning(log_app).noquote() << "Worker " + worker->device_name() + " did not end in time";
        worker.release();
        all_ended = false;
    }
    ending_.clear();
    lent_ = nullptr;
    return all_ended;
}
