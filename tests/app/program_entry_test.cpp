// The Velmora program itself as a child process: what it records at start, and the
// refusal of a second copy.

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <memory>

#include "app_test_env.h"

using namespace app_test;

class ProgramEntryTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WorkFolder> folder;

    void start(QProcess& program)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The lock of a running copy lives here: other runs on this machine never see it.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder->path());
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder->path());
        program.start(QStringLiteral(VELMORA_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());
    }

private slots:
    void init() { folder = std::make_unique<WorkFolder>(); }
    void cleanup() { folder.reset(); }

    void records_itself_and_refuses_a_second_copy()
    {
        QProcess first;
        start(first);
        QTRY_VERIFY_WITH_TIMEOUT(folder->has_setting("version", "version"), 10000);
        QCOMPARE(folder->read_setting("settings", "Executable"), std::string("Velmora"));
        QCOMPARE(folder->read_setting("version", "version"), std::string("1.0.2.3"));

        folder->write_setting("settings", "Executable", "marker");
        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardError().contains("Auto đang chạy rồi!"));
        QCOMPARE(folder->read_setting("settings", "Executable"), std::string("marker"));

        first.kill();
        first.waitForFinished();
    }
};

QTEST_MAIN(ProgramEntryTest)
#include "program_entry_test.moc"
