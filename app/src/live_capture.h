#pragma once
// The panel buttons that read or command the selected account's running bot: its map and
// position, a walking-path point, its last touch, and its proxy. Nothing is stored unless
// the bot gave real values; reads that run adb go to a thread of their own.

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QString>

#include <functional>

#include "login_request.h"

namespace Ui {
class TovarelleClass;
}
class AccountPanel;
class FailedWriteNotice;
class GameWorker;
class WorkerPool;

// A map position as the game gives it: neither coordinate failed and it is not the
// all-zero answer of an instance that is not connected.
bool is_real_position(int x, int y);

// The worker's message after "proxy_false" when the proxy was removed.
bool reports_proxy_removed(const QString& message);

class LiveCapture : public QObject {
    Q_OBJECT
public:
    using Notify = std::function<void(const QString& caption, const QString& text)>;
    using Send = std::function<void(const QString& device, const QString& action)>;

    LiveCapture(Ui::TovarelleClass& ui, QSettings& devices, AccountPanel& panel,
                WorkerPool& workers, Notify notify, Send send, FailedWriteNotice& failed_writes,
                QObject* parent = nullptr);

    void get_current_pos_train();
    void get_last_click_position();
    void add_move_map_listview();
    void add_proxy_to_emulator(bool is_adding);
    // A message of the device's worker: a removed proxy clears the stored record.
    void on_worker_message(const QString& device, const QString& text);

    bool reading_click() const { return click_read_.busy(); }

private:
    GameWorker* selected_worker() const;

    QSettings& devices_;
    AccountPanel& panel_;
    WorkerPool& workers_;
    Notify notify_;
    Send send_;
    FailedWriteNotice& failed_writes_;
    LoginRequest click_read_;
    QHash<QString, QString> removals_;  // device -> the proxy record a removal was asked for
};
