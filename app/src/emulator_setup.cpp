#include "emulator_setup.h"

#include <QFile>

#include "device/console_words.h"
#include "device/process_paths.h"
#include "device/settings_access.h"

namespace {

struct EmulatorTraits {
    const char* setting_text;
    const char* path_key;
    const char* process_name;
    const char* console_file;
    const char* caption;
    const char* product;
};

const EmulatorTraits& traits(Emulator emulator)
{
    static const EmulatorTraits ld{"LDPlayer", "DNConsole_Path", "dnplayer.exe", "dnconsole.exe",
                                   "DNConsole Error", "LDPlayer"};
    static const EmulatorTraits nox{"NoxPlayer", "NoxConsole_Path", "Nox.exe", "NoxConsole.exe",
                                    "NoxConsole Error", "NoxPlayer"};
    return emulator == Emulator::Nox ? nox : ld;
}

#ifdef _WIN32
constexpr char path_separator = '\\';
#else
constexpr char path_separator = '/';
#endif

}  // namespace

Emulator emulator_from_setting(const QString& text)
{
    return text == QLatin1String("NoxPlayer") ? Emulator::Nox : Emulator::LDPlayer;
}

QString emulator_setting_text(Emulator emulator)
{
    return QString::fromLatin1(traits(emulator).setting_text);
}

ConsoleDiscovery::ConsoleDiscovery(QSettings& settings, Notify notify, ProcessFolderLookup lookup)
    : settings_(settings), notify_(std::move(notify)), lookup_(std::move(lookup))
{
}

QString ConsoleDiscovery::find_console_path(Emulator emulator) const
{
    const EmulatorTraits& t = traits(emulator);
    const QString key = QString::fromLatin1(t.path_key);
    const QString stored = settings_value(settings_, QStringLiteral("settings"), key, QString());
    if (!stored.isEmpty() && QFile::exists(stored))
        return stored;

    const std::string folder = lookup_(t.process_name);
    if (!folder.empty()) {
        const QString found = QString::fromStdString(folder + path_separator + t.console_file);
        set_settings_value(settings_, QStringLiteral("settings"), key, found);
        return found;
    }
    notify_({QString::fromLatin1(t.caption),
             QStringLiteral("Vui lòng mở 1 tab %1 trước khi mở auto để xác định đường dẫn giả "
                            "lập (chỉ làm 1 lần).")
                 .arg(QString::fromLatin1(t.product))});
    return {};
}

EmulatorPaths set_up_emulator_paths(Emulator emulator, const ConsoleDiscovery& discovery,
                                    const Notify& notify)
{
    EmulatorPaths paths;
    paths.console = discovery.find_console_path(emulator).toStdString();
    if (emulator == Emulator::LDPlayer)
        dnconsole_path = paths.console;
    else
        nox_console_path = paths.console;

    if (paths.console.empty()) {
        if (emulator == Emulator::LDPlayer)
            notify({QStringLiteral("Lỗi xác định đường dẫn giả lập"),
                    QStringLiteral("Vui lòng gỡ hết các phiên bản LD cũ, cài đặt LD 5.0.13.1"),
                    true});
        return paths;
    }
    // The folder of the path itself, whatever the letter case of the console's name.
    paths.adb_folder = folder_with_separator(paths.console);
    adb_path = paths.adb_folder;
    adb_dir = paths.adb_folder;
    return paths;
}
