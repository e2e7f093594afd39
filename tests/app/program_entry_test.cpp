// The Velmora program itself as a child process: what it records at start, and the
// refusal of a second copy.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app_test_env.h"
#include "test_support/timing.h"

using namespace app_test;

namespace {

#ifdef _WIN32
QString window_text(HWND window)
{
    wchar_t text[512] = {};
    const int length = ::GetWindowTextW(window, text, 512);
    return QString::fromWCharArray(text, length);
}

QString window_class(HWND window)
{
    wchar_t name[64] = {};
    const int length = ::GetClassNameW(window, name, 64);
    return QString::fromWCharArray(name, length);
}

// A shown top-level window of one process, of the class or with the title given.
struct WindowSearch {
    DWORD process_id = 0;
    QString class_name;  // empty: any
    QString title;       // empty: any
    HWND found = nullptr;
};

BOOL CALLBACK find_process_window(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search->process_id || !::IsWindowVisible(window) ||
        (!search->class_name.isEmpty() && window_class(window) != search->class_name) ||
        (!search->title.isEmpty() && window_text(window) != search->title))
        return TRUE;
    search->found = window;
    return FALSE;
}

// Waits up to ten seconds while the program runs; nullptr when no such window came.
HWND wait_for_window(QProcess& program, const QString& class_name, const QString& title)
{
    WindowSearch search{static_cast<DWORD>(program.processId()), class_name, title};
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000 && program.state() != QProcess::NotRunning) {
        ::EnumWindows(find_process_window, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        program.waitForFinished(20);
    }
    return nullptr;
}

BOOL CALLBACK collect_static_text(HWND child, LPARAM data)
{
    const QString text = window_text(child);
    if (window_class(child).compare(QStringLiteral("Static"), Qt::CaseInsensitive) == 0 &&
        !text.isEmpty())
        reinterpret_cast<QStringList*>(data)->append(text);
    return TRUE;
}
#endif

// The message a program shows before it has a window, as "<caption>: <text>", once it has
// been answered; empty when none came within ten seconds. Windows shows a real message
// box, answered here with OK; elsewhere the message is a line on standard error.
QString answered_startup_message(QProcess& program)
{
#ifdef _WIN32
    const HWND box = wait_for_window(program, QStringLiteral("#32770"), QString());
    if (!box)
        return QString();
    QStringList texts;
    ::EnumChildWindows(box, collect_static_text, reinterpret_cast<LPARAM>(&texts));
    const QString caption = window_text(box);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    return caption + QStringLiteral(": ") + texts.join(QLatin1Char(' '));
#else
    program.waitForFinished(10000);
    return QString::fromUtf8(program.readAllStandardError()).trimmed();
#endif
}

}  // namespace

class ProgramEntryTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkFolder> folder;
    // Full paths, taken while the current folder is the build folder: under wine the build
    // machine's paths name no drive, and the working folders lie on another one.
    QString program_path;
    QString plugin_path;

    void start(QProcess& program, const QString& platform = QStringLiteral("offscreen"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), plugin_path);
        // The lock of a running copy lives here: other runs on this machine never see it.
        // (On Windows it is a named mutex of the session.)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder->path());
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder->path());
        program.start(program_path, QStringList());
        QVERIFY(program.waitForStarted());
    }

private slots:
    void initTestCase()
    {
        program_path = QFileInfo(QStringLiteral(VELMORA_PROGRAM)).absoluteFilePath();
        plugin_path = QFileInfo(QLibraryInfo::location(QLibraryInfo::PluginsPath)).absoluteFilePath();
    }

    void init() { folder = std::make_unique<WorkFolder>(); }
    void cleanup() { folder.reset(); }

    void records_itself_and_refuses_a_second_copy()
    {
        QProcess first;
        start(first);
        QTRY_VERIFY_WITH_TIMEOUT(folder->has_setting("version", "version"),
                                 test_support::kHangGuardMs);
        QCOMPARE(folder->read_setting("settings", "Executable"),
                 QFileInfo(program_path).fileName().toStdString());
        QCOMPARE(folder->read_setting("version", "version"), std::string("1.0.2.3"));

        folder->write_setting("settings", "Executable", "marker");
        QProcess second;
        start(second);
        QCOMPARE(answered_startup_message(second), QStringLiteral("Lỗi: Auto đang chạy rồi!"));
        second.waitForFinished(10000);
        QCOMPARE(second.state(), QProcess::NotRunning);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(folder->read_setting("settings", "Executable"), std::string("marker"));

        first.kill();
        first.waitForFinished();
    }

    void sets_its_heap_up_first()
    {
#ifdef __linux__
        QProcess program;
        start(program);
        QTRY_VERIFY_WITH_TIMEOUT(folder->has_setting("version", "version"),
                                 test_support::kHangGuardMs);
        // The window's thread keeps a reserve of 32 MiB in its heap, more than the login
        // window ever asks for.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        qulonglong heap_bytes = 0;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            if (!line.endsWith("[heap]"))
                continue;
            const QList<QByteArray> ends = line.left(line.indexOf(' ')).split('-');
            heap_bytes += ends.value(1).toULongLong(nullptr, 16) - ends.value(0).toULongLong(nullptr, 16);
        }
        program.kill();
        program.waitForFinished();
        QVERIFY2(heap_bytes >= 32ull << 20, QByteArray::number(heap_bytes).constData());
#else
        QSKIP("only the GNU C library's heap is set up");
#endif
    }

    void closing_the_last_window_ends_with_1()
    {
#ifdef _WIN32
        QProcess program;
        start(program, QStringLiteral("windows"));
        const HWND login = wait_for_window(program, QString(), QStringLiteral("Login"));
        QVERIFY(login);
        ::PostMessageW(login, WM_CLOSE, 0, 0);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
#else
        QSKIP("the window is closed from outside as a real Win32 window");
#endif
    }
};

QTEST_MAIN(ProgramEntryTest)
#include "program_entry_test.moc"
