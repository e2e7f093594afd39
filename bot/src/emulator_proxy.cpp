// The instance's Android proxy from the account's settings, and the instance's one-shot
// optimisation. Both use adb only, so they may run on any thread.

#include <QSettings>

#include <cctype>
#include <cstring>

#include "bot/dunmarrow.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"

namespace {

const QString kFormatMessage = QStringLiteral(
    "Sai định dạng proxy, set theo dạng IP:Port:Username:Password hoặc IP:Port");

// Every character an ASCII letter, a digit or one of `extra`.
bool all_of(const QString& text, const char* extra)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == 0 || u > 127 || !(std::isalnum(u) || std::strchr(extra, static_cast<char>(u))))
            return false;
    }
    return true;
}

bool is_host(const QString& host) { return !host.isEmpty() && all_of(host, ".-"); }

// 1..65535 written in decimal digits only; 0 for anything else.
int port_number(const QString& text)
{
    if (text.isEmpty() || text.size() > 5)
        return 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    const int value = text.toInt();
    return value >= 1 && value <= 65535 ? value : 0;
}

}  // namespace

AdbDevice Dunmarrow::adb_copy() const
{
    std::lock_guard<std::timed_mutex> lock(connection_mutex);
    return adb;
}

QString Dunmarrow::set_emulator_proxy(bool adding)
{
    AdbDevice target = adb_copy();
    if (target.serial.empty())
        return QStringLiteral("Chưa kết nối tới giả lập và lấy thông tin game");
    const QString current = QString::fromStdString(target.get_http_proxy()).trimmed();
    if (current != QLatin1String("null"))
        log(QStringLiteral("Current proxy: ") + current);
    if (!adding) {
        target.clear_http_proxy();
        return QStringLiteral("Đã xóa proxy (nếu có) trong giả lập. Cần khởi động lại giả lập "
                              "để áp dụng gỡ proxy cũ.");
    }
    // A settings object of this call's own: the worker's thread uses the bot's.
    QSettings accounts(QString::fromUtf8(setting_keys::devices_file), QSettings::IniFormat);
    const QString proxy = settings_value(accounts, device,
                                         QString::fromUtf8(setting_keys::account::proxy_data.name),
                                         QString::fromUtf8(setting_keys::account::proxy_data.bot_default));
    if (proxy.isEmpty()) {
        if (current != QLatin1String("null"))
            target.clear_http_proxy();
        return QStringLiteral("Thông tin proxy trống, đã xóa proxy (nếu có) trong giả lập");
    }
    const QStringList parts = proxy.split(QLatin1Char(':'));
    if (parts.size() < 2) {
        log(QStringLiteral("Sai định dạng proxy"));
        log(QStringLiteral("set <IP>:<Port>:<Username>:<Password>"));
        log(QStringLiteral("hoặc <IP>:<Port>"));
        return kFormatMessage;
    }
    const int port = port_number(parts[1]);
    if (port == 0) {
        log(QStringLiteral("Sai định dạng proxy: sai port"));
        return QStringLiteral("Sai định dạng port");
    }
    const QString& host = parts[0];
    if (!is_host(host)) {
        log(QStringLiteral("Sai định dạng proxy: sai IP"));
        return kFormatMessage;
    }
    const QString user = parts.size() > 3 ? parts[2] : QString();
    const QString password = parts.size() > 3 ? parts.mid(3).join(QLatin1Char(':')) : QString();
    if (!all_of(user, "._-+@=,!") || !all_of(password, "._-+@=,!:")) {
        log(QStringLiteral("Sai định dạng proxy: tên hoặc mật khẩu có ký tự không hợp lệ"));
        return kFormatMessage;
    }
    const QString wanted = host + QLatin1Char(':') + QString::number(port);
    const bool with_credentials = !user.isEmpty() && !password.isEmpty();
    // Credentials cannot be read back, so a proxy with them is always applied again.
    if (current == wanted && !with_credentials)
        return QStringLiteral("Proxy ") + wanted + QStringLiteral(" đã được set trong giả lập");
    target.set_http_proxy(host.toStdString(), QString::number(port).toStdString(),
                          user.toStdString(), password.toStdString());
    const QString now = QString::fromStdString(target.get_http_proxy()).trimmed();
    if (now != wanted) {
        log(QStringLiteral("Set proxy thất bại: ") + wanted);
        return QStringLiteral("Không set được proxy ") + wanted +
               QStringLiteral(", giả lập không nhận proxy mới.");
    }
    return QStringLiteral("Đã set xong proxy ") + wanted +
           QStringLiteral(". Nếu chưa vào được game hãy thử khởi động lại giả lập.");
}

void Dunmarrow::optimize_emulator()
{
    AdbDevice target = adb_copy();
    if (!target.serial.empty())
        target.optimize_emulator();
}
