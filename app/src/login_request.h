#pragma once
// One service request of the login window at a time, run off the GUI thread; its result
// is handed back on the GUI thread.

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class LoginRequest : public QObject {
    Q_OBJECT
public:
    explicit LoginRequest(QObject* parent = nullptr);
    ~LoginRequest() override;  // waits for a running request (its time limits bound it)

    bool busy() const { return busy_; }

    // Set once this object is going: work made of several requests skips the rest.
    bool cancelled() const { return cancelled_; }

    // Runs `work` on a thread of its own, then `finished` on this object's thread with
    // what `work` returned. False, and nothing runs, while another request is busy.
    template <typename Result>
    bool start(std::function<Result()> work, std::function<void(Result)> finished)
    {
        return start_erased([work = std::move(work), finished = std::move(finished)]() {
            auto result = std::make_shared<Result>(work());
            return std::function<void()>([finished, result] { finished(std::move(*result)); });
        });
    }

private:
    bool start_erased(std::function<std::function<void()>()> work);
    void join();

    bool busy_ = false;
    std::atomic<bool> cancelled_{false};
    std::thread thread_;
};
