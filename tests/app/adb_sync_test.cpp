// The emulator's adb files brought up to date from the program's own, and the adb server
// restarted, against real files and the fake adb.

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

#include "adb_sync.h"
#include "test_support/fake_program.h"

// Each test runs in its own temporary folder, made fresh in init and dropped in cleanup. Program
// files go under "bin/" and emulator files under an emulator subfolder.
class AdbSyncTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir;

    // Names ending in "/" give a folder path with a trailing slash, which is the form passed to
    // adb_files_to_copy and AdbSync::start.
    QString path(const QString& name) const { return QString::fromStdString(dir->path()) + "/" + name; }

    void write(const QString& name, const QByteArray& content)
    {
        // Creates the parent folders first, so nested names such as "emu (x86)/adb.exe" can be
        // written into an empty temp folder.
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        // A file that is missing or cannot be opened reads as an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init() { dir = std::make_unique<test_support::TempDir>(); }
    void cleanup() { dir.reset(); }

    // Every program file gets an emulator copy: identical content for the names in emulator_same,
    // different content for the rest. Only the differing names should come back, in the order the
    // row lists them.
    void files_to_copy()
    {
        QFETCH(QStringList, program);
        QFETCH(QStringList, emulator_same);
        QFETCH(QStringList, expected);
        for (const QString& file : program) {
            write("bin/" + file, "program " + file.toUtf8());
            if (emulator_same.contains(file))
                write("emu/" + file, "program " + file.toUtf8());
            else
                write("emu/" + file, "old " + file.toUtf8());
        }
        QCOMPARE(adb_files_to_copy(path("bin/"), path("emu/")), expected);
    }
    void files_to_copy_data()
    {
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<QStringList>("emulator_same");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = program_adb_files();
        QTest::newRow("all equal") << all << all << QStringList();
        QTest::newRow("only adb differs") << all << QStringList({"AdbWinApi.dll", "AdbWinUsbApi.dll"})
                                          << QStringList({"adb.exe"});
        QTest::newRow("only a dll differs") << all << QStringList({"adb.exe", "AdbWinApi.dll"})
                                            << QStringList({"AdbWinUsbApi.dll"});
        QTest::newRow("all differ") << all << QStringList() << all;
        // No files are written at all, so a file the program lacks is never listed, even though
        // the emulator folder does not exist either.
        QTest::newRow("program lacks them") << QStringList() << QStringList() << QStringList();
    }

    void copies_then_restarts_the_server_of_the_emulator_folder()
    {
        // An emulator folder with blanks and parentheses and an old adb; the program's own
        // adb is the fake. Windows then runs the copied adb.exe, a POSIX shell the
        // extensionless fake beside it.
        write("emu (x86)/adb.exe", "old adb");
        // The extensionless fake sits beside the copied adb.exe so that a POSIX shell has
        // something it can run after the copy.
        QVERIFY(QFile::copy(QString::fromStdString(test_support::fake_tool("adb")), path("emu (x86)/adb")));
        write("bin/AdbWinUsbApi.dll", "new usb");
        QVERIFY(QFile::copy(QString::fromStdString(test_support::fake_tool("adb.exe")), path("bin/adb.exe")));
        // adb.exe differs, and AdbWinUsbApi.dll is missing from the emulator folder, which also
        // counts as differing. AdbWinApi.dll is absent from bin, so it is not listed.
        const QStringList files = adb_files_to_copy(path("bin/"), path("emu (x86)/"));
        QCOMPARE(files, QStringList({"adb.exe", "AdbWinUsbApi.dll"}));

        test_support::FakePrograms fakes;
        // Starts non-empty, so an empty list afterwards shows the callback ran and reported no
        // failures.
        QStringList failed{"not called"};
        AdbSync sync;
        sync.start(path("bin/"), path("emu (x86)/").toStdString(), files,
                   [&](const QStringList& f) { failed = f; });
        sync.wait();
        QVERIFY(failed.isEmpty());
        QCOMPARE(read("emu (x86)/adb.exe"), read("bin/adb.exe"));
        QCOMPARE(read("emu (x86)/AdbWinUsbApi.dll"), QByteArray("new usb"));
        // Both server calls are recorded in order, kill before start.
        QCOMPARE(fakes.call_lines(),
                 std::vector<std::string>({"adb kill-server", "adb start-server"}));
    }

    void a_failed_copy_is_reported_and_the_rest_still_runs()
    {
        write("bin/adb.exe", "new adb");
        write("bin/AdbWinApi.dll", "new api");
        write("emu/AdbWinApi.dll", "old api");
        // A folder where the file should be cannot be replaced.
        QDir().mkpath(path("emu/adb.exe/inside"));
        // The folder differs from the program's file, so adb.exe is still chosen for copying.
        const QStringList files = adb_files_to_copy(path("bin/"), path("emu/"));
        QCOMPARE(files, QStringList({"adb.exe", "AdbWinApi.dll"}));

        QStringList failed;
        AdbSync sync;
        sync.start(path("bin/"), (path("emu") + "/").toStdString(), files,
                   [&](const QStringList& f) { failed = f; });
        sync.wait();
        // Only the blocked file is reported; the other file in the list is still copied.
        QCOMPARE(failed, QStringList({"adb.exe"}));
        QCOMPARE(read("emu/AdbWinApi.dll"), QByteArray("new api"));
    }
};

QTEST_MAIN(AdbSyncTest)
#include "adb_sync_test.moc"
