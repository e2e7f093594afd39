// Velmora: one copy per session, its libraries from its own folder, then the login window.

#include <QApplication>
#include <QDebug>
#include <QFileInfo>

#include "app_version.h"
#include "device/qt_messages.h"
#include "login.h"
#include "platform/desktop_windows.h"
#include "platform/program_folders.h"
#include "platform/single_instance.h"
#include "platform/startup_message.h"
#include "platform/thread_priority.h"
#include "program_start.h"

int main(int argc, char** argv)
{
    platform::separate_thread_heaps();
    forward_qt_messages(platform::log::Subsystem::app);
    const std::string program_folder = platform::program_folder();
    if (program_folder.empty() ||
        !platform::set_library_folder(library_folder_for(program_folder))) {
        platform::show_startup_error("Lỗi khi thiết lập thư mục chứa DLL!", "Lỗi");
        return 0;
    }
    const platform::SingleInstance instance("Velmora is running");
    if (instance.state() == platform::SingleInstance::State::AlreadyRunning) {
        platform::show_startup_error("Auto đang chạy rồi!", "Lỗi");
        // The running copy's main window, when it has one, comes to the front.
        const std::string title = "Velmora " + app_version.toStdString();
        if (platform::WindowHandle running = platform::find_window("", title))
            platform::bring_to_front(running);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setWindowIcon(program_icon());
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    qCDebug(log_app) << "Executable Name:" << executable;
    record_program_identity(executable);

    {
        Login login;
        login.show();
        app.exec();
    }
    // Whatever the loop returned: the exit code after a normal close has always been 1.
    return 1;
}
