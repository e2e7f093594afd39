#include "live_capture.h"

#include <QDebug>
#include <QPushButton>

#include <utility>

#include "account_panel.h"
#include "account_settings.h"
#include "bot/game_worker.h"
#include "bot/worker_action.h"
#include "device/qt_messages.h"
#include "failed_write_notice.h"
#include "ui_tovarelle.h"
#include "worker_pool.h"

namespace {

namespace keys = setting_keys;

const QString kNoWorker = QStringLiteral("Hãy chạy auto để lấy thông số nhân vật trước!");
const QString kMapError = QStringLiteral("Lỗi map");
const QString kWrongMap = QStringLiteral("Bạn đang đứng sai map, hoặc chưa load thông tin nhân vật");
const QString kNotRead = QStringLiteral(
    "Chưa đọc được map hoặc tọa độ nhân vật, chưa lưu gì. Hãy thử lại khi nhân vật đã vào game");

}  // namespace

bool is_real_position(int x, int y)
{
    return x >= 0 && y >= 0 && (x != 0 || y != 0);
}

bool reports_proxy_removed(const QString& message)
{
    // The bot's text for a removal that went through ("Đã xóa proxy (nếu có) ...").
    return message.startsWith(QStringLiteral("Đã xóa proxy"));
}

LiveCapture::LiveCapture(Ui::TovarelleClass& ui, QSettings& devices, AccountPanel& panel,
                         WorkerPool& workers, Notify notify, Send send,
                         FailedWriteNotice& failed_writes, QObject* parent)
    : QObject(parent),
      devices_(devices),
      panel_(panel),
      workers_(workers),
      notify_(std::move(notify)),
      send_(std::move(send)),
      failed_writes_(failed_writes)
{
    connect(ui.btn_getcurrentpos_map, &QPushButton::clicked, this,
            &LiveCapture::get_current_pos_train);
    connect(ui.pushButton_clickmap, &QPushButton::clicked, this,
            &LiveCapture::get_last_click_position);
    connect(ui.btn_set_move_map, &QPushButton::clicked, this, &LiveCapture::add_move_map_listview);
    connect(ui.pushButton_addProxy, &QPushButton::clicked, this,
            [this] { add_proxy_to_emulator(true); });
    connect(ui.pushButton_deleteProxy, &QPushButton::clicked, this,
            [this] { add_proxy_to_emulator(false); });
}

GameWorker* LiveCapture::selected_worker() const
{
    const QString& device = panel_.device();
    return device.isEmpty() ? nullptr : workers_.worker(device);
}

void LiveCapture::get_current_pos_train()
{
    GameWorker* worker = selected_worker();
    if (!worker)
        return;
    const QString device = panel_.device();
    const QString tab = panel_.current_map_tab();
    QString name = account_settings::map_value(devices_, device, tab, keys::map::name);
    if (name.isEmpty() || !worker->is_in_map(name))
        name = worker->read_map_name();
    const auto [x, y] = worker->read_position();
    // A failed read must not replace a working training point.
    if (!training_map_names().contains(name) || !is_real_position(x, y)) {
        notify_(kMapError, kNotRead);
        return;
    }
    const bool written =
        account_settings::set_map_value(devices_, device, tab, keys::map::name, name) &&
        account_settings::set_map_value(devices_, device, tab, keys::map::pos_x,
                                        QString::number(x)) &&
        account_settings::set_map_value(devices_, device, tab, keys::map::pos_y,
                                        QString::number(y));
    failed_writes_.check(written, devices_.fileName());
    panel_.update_account_settings_on_GUI(device);
}

void LiveCapture::add_move_map_listview()
{
    GameWorker* worker = selected_worker();
    if (!worker)
        return;
    const QString name = account_settings::map_value(devices_, panel_.device(),
                                                     panel_.current_map_tab(), keys::map::name);
    if (name.isEmpty()) {
        notify_(kMapError, QStringLiteral("Chưa chọn map train"));
        return;
    }
    if (!worker->is_in_map(name)) {
        notify_(kMapError, kWrongMap);
        return;
    }
    const auto [x, y] = worker->read_position();
    if (!is_real_position(x, y)) {
        notify_(kMapError, kNotRead);
        return;
    }
    const QString point = QString::number(x) + QLatin1Char('|') + QString::number(y);
    qCDebug(log_app).noquote() << point;
    panel_.add_path_point(point);
}

void LiveCapture::get_last_click_position()
{
    const QString device = panel_.device();
    if (device.isEmpty())
        return;
    GameWorker* worker = workers_.worker(device);
    if (!worker) {
        notify_(QStringLiteral("Lỗi"), kNoWorker);
        return;
    }
    if (click_read_.busy())
        return;
    const QString tab = panel_.current_map_tab();
    // adb runs off the GUI thread; the worker stays until the answer is back.
    workers_.lend(worker);
    click_read_.start<std::pair<float, float>>(
        [worker] { return worker->last_click_point(); },
        [this, device, tab](std::pair<float, float> click) {
            workers_.give_back();
            if (click.first == -1 || click.second == -1) {
                notify_(QStringLiteral("Lỗi"),
                        QStringLiteral("Chưa kích hoạt tab auto này hoặc Không tìm thấy tọa độ "
                                       "click gần nhất!"));
                return;
            }
            qCDebug(log_app) << "click_pos_X: " << click.first;
            qCDebug(log_app) << "click_pos_Y: " << click.second;
            const bool written =
                account_settings::set_map_value(devices_, device, tab, keys::map::click_x,
                                                QString::number(click.first, 'f', 3)) &&
                account_settings::set_map_value(devices_, device, tab, keys::map::click_y,
                                                QString::number(click.second, 'f', 3));
            failed_writes_.check(written, devices_.fileName());
            if (panel_.device() == device)
                panel_.update_account_settings_on_GUI(device);
        });
}

void LiveCapture::add_proxy_to_emulator(bool is_adding)
{
    const QString device = panel_.device();
    if (device.isEmpty())
        return;
    if (!workers_.worker(device)) {
        notify_(QStringLiteral("Lỗi"), kNoWorker);
        return;
    }
    // A removal clears the stored proxy once the worker says it went through.
    if (!is_adding)
        removals_[device] = account_settings::value(devices_, device, keys::account::proxy_data);
    send_(device, worker_action_text(is_adding ? WorkerAction::AddProxy : WorkerAction::RemoveProxy));
}

void LiveCapture::on_worker_message(const QString& device, const QString& text)
{
    const auto removal = removals_.find(device);
    if (removal == removals_.end() || !reports_proxy_removed(text))
        return;
    const QString removed = removal.value();
    removals_.erase(removal);
    // A proxy typed in since the removal was asked for stays.
    if (account_settings::value(devices_, device, keys::account::proxy_data) != removed)
        return;
    account_settings::set_value(devices_, device, keys::account::proxy_data, QString());
    if (panel_.device() == device)
        panel_.update_account_settings_on_GUI(device);
}
