// The instance's Android proxy from the account's settings, and the instance's one-shot
// optimisation. Both use adb only, so they may run on any thread.

#include <QSettings>

#include "instance_link.h"
#include "device/proxy_text.h"
#include "device/settings_access.h"
#include "device/settings_schema.h"

// Every path returns text for the user. With no serial, the device is not touched at all. The text
// "null" read back means no proxy is set.
QString InstanceLink::set_emulator_proxy(bool adding)
{
    AdbDevice target = adb_copy();
    if (target.serial.empty())
        return QStringLiteral("Chưa kết nối tới giả lập và lấy thông tin game");
    const QString current = QString::fromStdString(target.get_http_proxy()).trimmed();
    if (current != QLatin1String("null"))
        account.log(QStringLiteral("Current proxy: ") + current);
    // Removing clears the proxy unconditionally and stops here.
    if (!adding) {
        target.clear_http_proxy();
        return QStringLiteral("Đã xóa proxy (nếu có) trong giả lập. Cần khởi động lại giả lập "
                              "để áp dụng gỡ proxy cũ.");
    }
    // A settings object of this call's own: the worker's thread uses the bot's.
    QSettings accounts(QString::fromUtf8(setting_keys::devices_file), settings_format());
    // The proxy is read from this device's group in the devices file.
    const QString proxy = settings_value(
        accounts, account.device(), QString::fromUtf8(setting_keys::account::proxy_data.name),
        QString::fromUtf8(setting_keys::account::proxy_data.bot_default));
    // An empty setting clears the device's proxy only when one is present.
    if (proxy.isEmpty()) {
        if (current != QLatin1String("null"))
            target.clear_http_proxy();
        return QStringLiteral("Thông tin proxy trống, đã xóa proxy (nếu có) trong giả lập");
    }
    const ProxyText read = read_proxy_text(proxy.toStdString());
    const QString format_message = QString::fromUtf8(kProxyFormatMessage);
    // Each refusal logs its cause and returns; only a bad port gets its own message.
    switch (read.refusal) {
    case ProxyPart::Format:
        account.log(QStringLiteral("Sai định dạng proxy"));
        account.log(QStringLiteral("set <IP>:<Port>:<Username>:<Password>"));
        account.log(QStringLiteral("hoặc <IP>:<Port>"));
        return format_message;
    case ProxyPart::Port:
        account.log(QStringLiteral("Sai định dạng proxy: sai port"));
        return QStringLiteral("Sai định dạng port");
    case ProxyPart::Host:
        account.log(QStringLiteral("Sai định dạng proxy: sai IP"));
        return format_message;
    case ProxyPart::Credentials:
        account.log(QStringLiteral("Sai định dạng proxy: tên hoặc mật khẩu có ký tự không hợp lệ"));
        return format_message;
    case ProxyPart::None:
        break;
    }
    const QString host = QString::fromStdString(read.host);
    // The port is normalised through toInt, so for example "08080" becomes "8080", the form the
    // read-back proxy is compared in.
    const int port = QString::fromStdString(read.port).toInt();
    const QString wanted = host + QLatin1Char(':') + QString::number(port);
    const bool with_credentials = !read.user.empty();
    // Credentials cannot be read back, so a proxy with them is always applied again.
    if (current == wanted && !with_credentials)
        return QStringLiteral("Proxy ") + wanted + QStringLiteral(" đã được set trong giả lập");
    target.set_http_proxy(read.host, QString::number(port).toStdString(), read.user,
                          read.password);
    // Reading the proxy back is the only check that the device accepted it.
    const QString now = QString::fromStdString(target.get_http_proxy()).trimmed();
    if (now != wanted) {
        account.log(QStringLiteral("Set proxy thất bại: ") + wanted);
        return QStringLiteral("Không set được proxy ") + wanted +
               QStringLiteral(", giả lập không nhận proxy mới.");
    }
    return QStringLiteral("Đã set xong proxy ") + wanted +
           QStringLiteral(". Nếu chưa vào được game hãy thử khởi động lại giả lập.");
}

void InstanceLink::optimize_emulator()
{
    AdbDevice target = adb_copy();
    // With no serial this does nothing.
    if (!target.serial.empty())
        target.optimize_emulator();
}
