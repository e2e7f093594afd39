#pragma once
// The accounts' workers, keyed by device name. A stopped worker is kept until its thread
// has ended and only then deleted; a new worker for the same device starts only once the
// old one is gone, so two workers never drive one instance.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bot/game_worker.h"

// Starts threads on a thread of its own. Creating a thread takes process-wide locks
// (the thread stacks', the memory map's) that many busy threads hold in turn; a caller
// that must not wait, the GUI thread, hands the start over.
class ThreadStarter {
public:
    ThreadStarter();
    // Threads still queued are not started.
    ~ThreadStarter();
    ThreadStarter(const ThreadStarter&) = delete;
    ThreadStarter& operator=(const ThreadStarter&) = delete;

    void start(QThread* thread);
    // Takes back a thread whose start has not begun; one being started is waited for.
    // True when the thread was never started.
    bool withdraw(QThread* thread);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QThread*> queue_;
    QThread* starting_ = nullptr;
    bool closing_ = false;
    std::thread thread_;  // last: it uses the members above
};

class WorkerPool : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<GameWorker>(const QString& device)>;
    // Called with every new worker before its thread starts.
    using Attach = std::function<void(GameWorker&)>;

    WorkerPool(Factory make, Attach attach, QObject* parent = nullptr);
    // Stops every worker and waits for them within shutdown_wait_ms.
    ~WorkerPool() override;

    // The running or paused worker of the device; nullptr when there is none.
    GameWorker* worker(const QString& device) const;
    QStringList devices() const;  // in key order

    // Creates and starts the device's worker; when its previous worker is still ending
    // the start waits for that. Nothing when the device has a worker already.
    void start(const QString& device);
    bool start_pending(const QString& device) const;
    void cancel_start(const QString& device);

    // Stops the device's worker and forgets it; it is deleted once its thread has ended.
    void stop(const QString& device);
    void stop_all();  // in key order
    int ending_count() const { return static_cast<int>(ending_.size()); }

    // Workers started from now on wait on `clock` (simulated time, in tests).
    void use_wait_clock(std::shared_ptr<WaitClock> clock) { wait_clock_ = std::move(clock); }

    // A worker in use outside the GUI thread is not deleted until it is given back.
    void lend(GameWorker* worker) { lent_ = worker; }
    void give_back();

    // Stops every worker and waits for all within `bound_ms`; true when none is left.
    bool stop_all_and_wait(int bound_ms);

    static constexpr int shutdown_wait_ms = 10000;

signals:
    // A worker's thread ended without being stopped from here.
    void ended_by_itself(QString device);

private:
    void on_thread_finished(GameWorker* worker);
    void stop_within(const QString& device, std::chrono::milliseconds input_bound);
    // Deletes stopped workers whose threads have ended, a few per turn; never waits for one.
    void reap();
    void reap_within(int ms);

    Factory make_;
    Attach attach_;
    std::map<QString, std::unique_ptr<GameWorker>> running_;
    struct Ending {
        std::unique_ptr<GameWorker> worker;
        bool thread_done = false;  // its thread said it is finishing, or never started
    };
    std::vector<Ending> ending_;
    QStringList pending_starts_;
    GameWorker* lent_ = nullptr;
    std::shared_ptr<WaitClock> wait_clock_;
    // A thread that has said it is finishing still has its last steps to take, at a lower
    // priority than this one: its worker is deleted on a later turn, not waited for.
    QTimer reap_again_;
    ThreadStarter starter_;
};
