#pragma once
// The thread of one running account: creates the account's bot, drives it in a loop and
// turns its status and log lines into the maps the main window shows. Created and
// controlled on the GUI thread; `run` and every bot step run on the worker's thread.

#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "bot/action_runner.h"
#include "bot/wait_clock.h"
#include "service/deployment.h"

class Dunmarrow;

class GameWorker : public QThread {
    Q_OBJECT

public:
    explicit GameWorker(QString device,
                        const ServiceDeployment& deployment = built_in_deployment());
    // Stops the worker and waits for its thread and its pending action.
    ~GameWorker() override;

    void pause();
    void resume();
    // Sets the stop flags; no input command begins once it returns (one just decided on
    // gets up to 50 ms to start, one already running is not waited for). Does not wait
    // for the thread.
    void stop();
    // The same with its own bound for that start; 0 waits for nothing (Stop All).
    void stop_within(std::chrono::milliseconds input_bound);
    static constexpr std::chrono::milliseconds input_halt_bound{50};
    // Waits up to `ms` for the thread to end; true once it has ended (or never started).
    bool wait_for_end(int ms);

    const QString& device_name() const { return device; }
    int device_number_value() const { return device_number; }
    // For tests that act as the bot would; the window uses the reads below.
    Dunmarrow& bot() { return *bot_; }

    // Live reads for the window: the GUI thread waits for the worker's current memory-server
    // call only briefly, and a read that cannot wait fails.
    bool is_in_map(const QString& name);
    QString read_map_name();
    // -1 for a coordinate that cannot be read.
    std::pair<int, int> read_position();
    // Runs adb: never on the GUI thread. -1 and -1 when unknown.
    std::pair<float, float> last_click_point();
    // The bot's waits and timers run on `clock` (tests); set before the thread starts.
    void use_wait_clock(std::shared_ptr<WaitClock> clock);
    // The bot's stop flag alone: its waits end and it starts no new input; `stop` does the
    // rest.
    void request_stop();
    bool is_paused() const { return paused; }
    bool is_stopping() const { return stopped; }
    // GUI thread only.
    const QVariantMap& status_values() const { return status_map; }

signals:
    void status(QVariantMap status_dict);
    void logger(QVariantMap logger_dict);
    void finished(QString result);
    // A message for the user (the proxy actions' results); the application shows it.
    void user_message(QString title, QString text);

public slots:
    void set_status(QString key, QString value);
    void set_stopped();
    void signal_from_main_GUI(QString device, QString action);

protected:
    void run() override;

private slots:
    void forward_log_line(QString status);

private:
    void hold_while_paused();
    void sleep_unless_stopped(int ms);

    std::atomic<bool> paused{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> active{true};
    std::unique_ptr<Dunmarrow> bot_;
    QVariantMap logger_map;
    QVariantMap status_map;
    QString saved_status;
    QString last_status;
    QString device;
    int device_number = 0;
    PauseSignal wake;     // pause, resume and stop wake the worker's sleeps
    // Held by `run` for its whole life: once the owner has taken it after the thread's
    // end, everything the thread wrote is visible (QThread::wait alone gives no such
    // edge that the thread checker can see).
    std::mutex running;
    ActionRunner actions;  // last: its thread ends before the members it uses go
};
