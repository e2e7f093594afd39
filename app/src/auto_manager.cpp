#include "auto_manager.h"

#include <QMutexLocker>

#include <cctype>
#include <climits>
#include <map>

#include "device/ini.h"
#include "platform/desktop_windows.h"
#include "platform/running_processes.h"
#include "platform/user_environment.h"

namespace {

std::string image_path_from_process_list(uint32_t process_id)
{
    const auto processes = platform::list_processes(platform::ImagePaths::Read);
    if (!processes)
        return {};
    for (const auto& process : *processes) {
        if (process.id == process_id)
            return process.image_path.value_or(std::string());
    }
    return {};
}

}  // namespace

std::optional<long long> leading_integer(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return std::nullopt;
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const int digit = text[at] - '0';
        if (value > (LLONG_MAX - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

ManagerCycle::ManagerCycle(std::string settings_path, ImagePathLookup image_path_of)
    : settings_path_(std::move(settings_path)),
      image_path_of_(image_path_of ? std::move(image_path_of) : image_path_from_process_list)
{
}

bool ManagerCycle::run(const QDateTime& now) const
{
    close_nox_dialogs();
    const bool stamped = write_last_status_update(now);
    if (platform::WindowHandle box = platform::find_window("#32770", "NoxPlayer"))
        platform::post_close_request(box);
    const bool counter_kept = reset_counter_after_midnight(now);
    return stamped && counter_kept;
}

void ManagerCycle::close_nox_dialogs() const
{
    // Requests are posted, never sent: a hung dialog cannot hold the manager.
    std::map<uint32_t, std::string> image_paths;
    for (platform::WindowHandle window : platform::top_level_windows()) {
        if (platform::window_title(window).find("Dialog") == std::string::npos)
            continue;
        const uint32_t process_id = platform::window_process_id(window);
        if (process_id == 0)
            continue;
        auto it = image_paths.find(process_id);
        if (it == image_paths.end())
            it = image_paths.emplace(process_id, image_path_of_(process_id)).first;
        if (it->second.find("Nox.exe") != std::string::npos)
            platform::post_close_request(window);
    }
}

bool ManagerCycle::write_last_status_update(const QDateTime& now) const
{
    return ini_write(settings_path_, "settings", "last_status_update",
                     std::to_string(now.toSecsSinceEpoch()));
}

bool ManagerCycle::reset_counter_after_midnight(const QDateTime& now) const
{
    const QTime local = now.toLocalTime().time();
    if (local.hour() != 0 || local.minute() >= 30)
        return true;
    const auto runned = leading_integer(ini_read(settings_path_, "settings", "runned", "0"));
    if (runned && *runned > 100)
        return ini_write(settings_path_, "settings", "runned", "0");
    return true;
}

AutoManager::AutoManager(QObject* parent, std::chrono::milliseconds period)
    : QThread(parent), period_(period)
{
}

AutoManager::~AutoManager()
{
    // A QThread must not be destroyed while it runs; a cycle blocks on nothing, so the
    // second wait ends too.
    if (!stop_and_wait())
        wait();
}

bool AutoManager::stop_and_wait(std::chrono::milliseconds bound)
{
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        wake_.wakeAll();
    }
    return wait(static_cast<unsigned long>(bound.count()));
}

void AutoManager::checkForUpdate()
{
    update_requested_ = true;
}

void AutoManager::run()
{
    platform::set_user_environment_variable(adb_port_range_variable, adb_port_range_value);
    const ManagerCycle cycle(settings_path, nullptr);
    const QString file = QString::fromStdString(settings_path);
    // Only a change is passed on: a success that arrived after a newer refused write of
    // the window would let the window tell that refusal twice.
    bool written_before = true;
    QMutexLocker lock(&mutex_);
    while (!stopping_) {
        lock.unlock();
        const bool written = cycle.run(QDateTime::currentDateTime());
        if (written != written_before)
            emit settings_written(written, file);
        written_before = written;
        lock.relock();
        if (!stopping_)
            wake_.wait(&mutex_, static_cast<unsigned long>(period_.count()));
    }
}
