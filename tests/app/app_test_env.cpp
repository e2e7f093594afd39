#include "app_test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>

#include "device/ini.h"
#include "platform/profile.h"
#include "webservice/shared_test_keys.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#endif

namespace app_test {
namespace {

using webservice::shared_service_keys;
using webservice::shared_test_tls;

}  // namespace

// The previous directory is captured before switching, so the destructor can put it back.
WorkFolder::WorkFolder() : previous_(QDir::currentPath())
{
    QDir::setCurrent(QString::fromStdString(dir_.path()));
    write_setting("network", "ca_file", shared_test_tls().ca_cert_file);
    write_setting("network", "connect_timeout_ms", "3000");
    write_setting("network", "transfer_timeout_ms", "5000");
}

WorkFolder::~WorkFolder()
{
    QDir::setCurrent(previous_);
}

// An empty name gives the folder itself, with no trailing slash.
QString WorkFolder::path(const QString& name) const
{
    const QString base = QString::fromStdString(dir_.path());
    return name.isEmpty() ? base : base + QLatin1Char('/') + name;
}

void WorkFolder::write_setting(const std::string& section, const std::string& key,
                               const std::string& value)
{
    // Written through dir_, so it lands in the temp folder even if the current directory has
    // changed since.
    ini_write(dir_.file("settings/settings.ini"), section, key, value);
}

// A missing key reads as an empty string; has_setting is how a missing key is told apart from an
// empty one.
std::string WorkFolder::read_setting(const std::string& section, const std::string& key) const
{
    return platform::profile::read(dir_.file("settings/settings.ini"), section, key).value_or("");
}

bool WorkFolder::has_setting(const std::string& section, const std::string& key) const
{
    return platform::profile::read(dir_.file("settings/settings.ini"), section, key).has_value();
}

// Opening the file for writing creates an empty NoxConsole.exe inside a folder name with blanks
// and parentheses. The settings then point the app at Nox and at that console.
void WorkFolder::use_nox_with_console()
{
    QDir().mkpath(path(QStringLiteral("Nox (x86)")));
    QFile console(path(QStringLiteral("Nox (x86)/NoxConsole.exe")));
    console.open(QIODevice::WriteOnly);
    write_setting("settings", "Emulator", "NoxPlayer");
    write_setting("settings", "NoxConsole_Path", console.fileName().toStdString());
}

QString WorkFolder::read_device_setting(const QString& group, const QString& key) const
{
    QSettings file(path(QStringLiteral("settings/devices.ini")), QSettings::IniFormat);
    return file.value(group + QLatin1Char('/') + key).toString();
}

#ifdef _WIN32
// OPEN_ALWAYS creates a missing file. Sharing only FILE_SHARE_READ makes other opens for writing
// or deleting fail while the handle is held. Files that cannot be opened are skipped.
SettingsWritesFail::SettingsWritesFail()
{
    for (const char* name : {"settings/settings.ini", "settings/devices.ini"}) {
        const std::wstring path = QDir::toNativeSeparators(QDir::current().absoluteFilePath(
                                                               QString::fromLatin1(name)))
                                      .toStdWString();
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            held_.push_back(file);
    }
}

// Closing the held handles lifts the sharing block.
SettingsWritesFail::~SettingsWritesFail()
{
    for (void* file : held_)
        CloseHandle(file);
}
#else
namespace {

bool set_immutable_flag(int fd, bool on)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    // Only the immutable bit is changed; the file's other flags are written back as read.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

// Sets or clears the file's immutable flag; false with errno set when it cannot. A file
// set immutable is the one at `path` afterwards: the window's manager thread may replace
// the file (a new file renamed over it) between the open and the flag.
bool set_immutable(const std::string& path, bool on)
{
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        bool done = set_immutable_flag(fd, on);
        // errno is saved because fstat, stat and close can overwrite it; callers report it with
        // strerror.
        int saved = errno;
        bool replaced = false;
        if (done && on) {
            struct stat opened {}, now_there {};
            replaced = ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &now_there) == 0 &&
                       (opened.st_ino != now_there.st_ino || opened.st_dev != now_there.st_dev);
            // The flag landed on a file that was renamed away, so it is cleared there and the loop
            // retries on the file now at the path.
            if (replaced)
                set_immutable_flag(fd, false);
        }
        ::close(fd);
        errno = saved;
        if (!replaced)
            return done;
    }
}

// Masking with 0555 drops every write bit. The original permission bits (07777) are recorded so
// the destructor can restore them.
void make_read_only(const std::string& path, std::vector<std::pair<std::string, unsigned>>& modes)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || ::chmod(path.c_str(), info.st_mode & 0555) != 0)
        throw std::runtime_error("cannot make " + path + " read-only: " + std::strerror(errno));
    modes.emplace_back(path, info.st_mode & 07777);
}

}  // namespace

SettingsWritesFail::SettingsWritesFail()
{
    const std::string folder = QDir::current().absoluteFilePath(QStringLiteral("settings")).toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    for (const char* name : {"settings.ini", "devices.ini"}) {
        const std::string path = folder + "/" + name;
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::Append))  // made when missing, else left as it is
            throw std::runtime_error("cannot open " + path);
        file.close();
        // Setting the immutable flag needs privilege. A non-root user falls back to read-only
        // modes. Root ignores mode bits, so for root only the flag can block writes, and failure
        // throws.
        if (set_immutable(path, true)) {
            immutable_.push_back(path);
        } else if (::geteuid() != 0) {
            make_read_only(path, modes_);
        } else {
            throw std::runtime_error("cannot make " + path + " immutable: " + std::strerror(errno));
        }
    }
    if (!modes_.empty())
        make_read_only(folder, modes_);  // else a file could be replaced in it
}

SettingsWritesFail::~SettingsWritesFail()
{
    for (const std::string& path : immutable_)
        set_immutable(path, false);
    // Modes are restored in reverse, so the folder, recorded last, gets its write permission back
    // first.
    for (auto it = modes_.rbegin(); it != modes_.rend(); ++it)
        ::chmod(it->first.c_str(), it->second);
}
#endif

// The service signs with the shared private key; deployment hands the app the matching public key.
ServiceFixture::ServiceFixture()
    : service_(std::make_unique<webservice::StandInService>(shared_test_tls(), shared_service_keys().private_key_pem))
{
    service_->add_account("alice", "wonderland", "alice@mail.example");
}

ServiceDeployment ServiceFixture::deployment() const
{
    return {service_->base_url(), service_->messenger_api_base(), shared_service_keys().public_key_base64};
}

MessageBoxAnswerer::MessageBoxAnswerer(QList<QMessageBox::StandardButton> answers)
    : answers_(std::move(answers))
{
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    timer_.start(20);
}

// Captions, icons and texts are recorded for each box, with informative text added as an extra
// entry when present. Answers are used in order, then Ok once the list runs out. If the box has no
// such button, it is rejected instead.
void MessageBoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    captions << box->windowTitle();
    icons << box->icon();
    texts << box->text();
    if (!box->informativeText().isEmpty())
        texts << box->informativeText();
    const QMessageBox::StandardButton answer =
        answers_.isEmpty() ? QMessageBox::Ok : answers_.takeFirst();
    if (QAbstractButton* button = box->button(answer))
        button->click();
    else
        box->reject();
}

WhenShown::WhenShown(std::function<QWidget*()> find, std::function<void(QWidget&)> act)
    : find_(std::move(find)),
      act_(std::move(act))
{
    connect(&timer_, &QTimer::timeout, this, &WhenShown::poll);
    timer_.start(20);
}

// Acts at most once. done_ and the stopped timer keep later ticks, including ones during a nested
// event loop started by act_, from acting again.
void WhenShown::poll()
{
    QWidget* widget = find_();
    if (done_ || !widget || !widget->isVisible())
        return;
    done_ = true;
    timer_.stop();
    act_(*widget);
}

// Finders to pass to WhenShown, matching whichever popup or modal widget is active at each poll.
QWidget* shown_popup()
{
    return QApplication::activePopupWidget();
}

QWidget* shown_modal()
{
    return QApplication::activeModalWidget();
}

}  // namespace app_test
