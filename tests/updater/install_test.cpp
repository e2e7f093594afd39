// The install step with the real 7z: what reaches the installation folder, what is
// refused, and that a failure leaves every installed file as it was. Also the partial
// download file and the restart of the main program.

#include <QtTest>

#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>

#ifndef Q_OS_WIN
#include <signal.h>
#endif

#include "platform/running_processes.h"

#include "test_archives.h"
#include "test_support/fake_program.h"
#include "updater/archive_install.h"
#include "updater/install_record.h"
#include "updater/main_program.h"
#include "updater/partial_file.h"
#include "updater/seven_zip.h"
#include "updater/staged_move.h"

using namespace test_archives;

namespace {

const QMap<QString, QByteArray> kInstalled {
    {"Velmora.exe", "old program"},
    {"bin/adb.exe", "old adb"},
    {"settings/settings.ini", "[version]\nversion=1.0.2.3\n"},
};

const QMap<QString, QByteArray> kRelease {
    {"Velmora.exe", "new program"},
    {"bin/adb.exe", "new adb"},
    {"bin/new.dll", "new library"},
    {"docs/read me.txt", "notes"},
};

void writeFile(const QString& path, const QByteArray& data)
{
    writeTree(QFileInfo(path).path(), {{QFileInfo(path).fileName(), data}});
}

}  // namespace

class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void releaseReplacesAndAddsFiles();
    void refusedArchivesChangeNothing_data();
    void refusedArchivesChangeNothing();
    void archivesPastTheLimitsAreRefusedFromTheirListing_data();
    void archivesPastTheLimitsAreRefusedFromTheirListing();
    void stoppingAtAnyPointChangesNothing();
    void encryptedArchiveFailsAtOnce();
    void missingSevenZipChangesNothing();
    void failedMoveIsUndone();
    void partialFileCommitsOnlyWhenWhole();
    void partialFileReportsFailedWrites();
    void mainProgramStartsOnlyFromTheInstallation();
    void sevenZipEndsWithTheUpdater_data();
    void sevenZipEndsWithTheUpdater();
    void endDuringTheMovesLeavesOneVersion_data();
    void endDuringTheMovesLeavesOneVersion();

private:
    QString archivePath() const { return m_work->filePath("GameUpdate.zip"); }
    QString installDir() const { return m_install->path(); }
    void expectInstallationUnchanged()
    {
        QMap<QString, QByteArray> expected = kInstalled;
        expected.insert("GameUpdate.zip", m_archive);
        QCOMPARE(readTree(installDir()), expected);
        QCOMPARE(QDir(installDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList {"bin", "settings"}));
    }

    std::unique_ptr<QTemporaryDir> m_install;
    std::unique_ptr<QTemporaryDir> m_work;
    QByteArray m_archive;
};

void InstallTest::init()
{
    m_install = std::make_unique<QTemporaryDir>();
    m_work = std::make_unique<QTemporaryDir>();
    writeTree(installDir(), kInstalled);
    m_archive.clear();
}

void InstallTest::releaseReplacesAndAddsFiles()
{
    writeTree(m_work->filePath("release"), kRelease);
    m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath("GameUpdate.zip"));

    const InstallResult result = installArchive(sevenZipPath(), "GameUpdate.zip", installDir());
    QVERIFY2(result.ok, qPrintable(result.error));

    QMap<QString, QByteArray> expected = kRelease;
    expected.insert("settings/settings.ini", kInstalled["settings/settings.ini"]);
    expected.insert("GameUpdate.zip", m_archive);  // the caller removes it
    QCOMPARE(readTree(installDir()), expected);
    // No staging or set-aside folder is left behind.
    QCOMPARE(QDir(installDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList {"bin", "docs", "settings"}));
}

void InstallTest::refusedArchivesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("archive");
    const ZipEntry good {"Velmora.exe", "new program"};
    QTest::newRow("parent folder") << storedZip({good, {"../evil.txt", "x"}});
    QTest::newRow("parent inside a path") << storedZip({good, {"bin\\..\\..\\evil.txt", "x"}});
    QTest::newRow("absolute path") << storedZip({good, {"/tmp/velmora-evil.txt", "x"}});
    QTest::newRow("drive path") << storedZip({good, {"C:/evil.txt", "x"}});
    QTest::newRow("link") << storedZip({good, {"bin/adb.exe", "/etc/passwd", 0120777}});
    // Lists well; the second entry fails its checksum after the first was extracted.
    QTest::newRow("damaged data")
        << storedZip({good, {"bin/adb.exe", "new adb"}}).replace("new adb", "NEW adb");

    writeTree(QDir::tempPath() + "/velmora-release-for-table", kRelease);
    const QByteArray real = sevenZipFolder(QDir::tempPath() + "/velmora-release-for-table",
                                           QDir::tempPath() + "/velmora-release-for-table.7z");
    QDir(QDir::tempPath() + "/velmora-release-for-table").removeRecursively();
    QFile::remove(QDir::tempPath() + "/velmora-release-for-table.7z");
    QTest::newRow("truncated") << real.left(real.size() / 2);
    QByteArray corrupt = real;
    for (int i = 40; i < corrupt.size() - 40; i += 7)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    QTest::newRow("corrupt") << corrupt;
    QTest::newRow("not an archive") << QByteArray("<html>Not found</html>");
    QTest::newRow("empty") << QByteArray();
}

void InstallTest::refusedArchivesChangeNothing()
{
    QFETCH(QByteArray, archive);
    m_archive = archive;
    writeFile(m_install->filePath("GameUpdate.zip"), archive);

    const InstallResult result = installArchive(sevenZipPath(), "GameUpdate.zip", installDir());
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    expectInstallationUnchanged();
    QVERIFY(!QFileInfo::exists(QFileInfo(installDir()).path() + "/evil.txt"));
    QVERIFY(!QFileInfo::exists("/tmp/velmora-evil.txt"));
}

void InstallTest::archivesPastTheLimitsAreRefusedFromTheirListing_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");
    const ZipEntry good {"Velmora.exe", "new program"};

    QVector<ZipEntry> many {good};
    for (int i = 1; i <= 10000; ++i)
        many.append({QString("many/%1.txt").arg(i), {}});
    QTest::newRow("too many entries")
        << storedZip(many)
        << "The archive was refused: it holds 10001 entries, more than the 10000 an update may "
           "hold.";

    // Entries whose headers claim more than the disk has free, a few GB each.
    const qint64 freeBytes = QStorageInfo(QDir::tempPath()).bytesAvailable();
    const qint64 claimed = 0xFFFFFFF0;
    if (freeBytes / claimed + 2 > 10000) {
        qWarning("More free space than an archive of 10000 entries can claim: not tried.");
        return;
    }
    QVector<ZipEntry> large {good};
    for (qint64 i = 0; i <= freeBytes / claimed + 1; ++i)
        large.append({QString("large/%1.bin").arg(i), "x", 0100644, claimed});
    QTest::newRow("larger than the free space")
        << storedZip(large) << "The archive was refused: it unpacks to more than the ";
}

void InstallTest::archivesPastTheLimitsAreRefusedFromTheirListing()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    m_archive = archive;
    writeFile(m_install->filePath("GameUpdate.zip"), archive);
    const InstallResult result = installArchive(sevenZipPath(), "GameUpdate.zip", installDir());
    QVERIFY(!result.ok);
    QVERIFY(!result.cancelled);
    QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
    expectInstallationUnchanged();
}

void InstallTest::stoppingAtAnyPointChangesNothing()
{
    writeTree(m_work->filePath("release"), kRelease);
    m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath("GameUpdate.zip"));
    // The stop request turns true at the install's n-th look at it, for n = 1, 2, ... until
    // the install has passed its last look: every stop before that leaves the
    // installation as it was.
    for (int n = 1;; ++n) {
        QVERIFY2(n < 10000, "the install never ends");
        int looks = 0;
        const InstallResult result = installArchive(sevenZipPath(), "GameUpdate.zip",
                                                    installDir(), [&] { return ++looks >= n; });
        if (result.ok) {
            QVERIFY(n > kRelease.size());  // it was stopped before each move, too
            break;
        }
        QVERIFY2(result.cancelled, qPrintable(result.error));
        QCOMPARE(result.error, "The installation was stopped.");
        expectInstallationUnchanged();
    }
    QMap<QString, QByteArray> expected = kRelease;
    expected.insert("settings/settings.ini", kInstalled["settings/settings.ini"]);
    expected.insert("GameUpdate.zip", m_archive);
    QCOMPARE(readTree(installDir()), expected);
}

void InstallTest::encryptedArchiveFailsAtOnce()
{
    writeTree(m_work->filePath("release"), kRelease);
    for (const QStringList& options :
         {QStringList {"-pSECRET", "-mhe=on"}, QStringList {"-pSECRET"}}) {
        const QString name = options.size() == 2 ? "hidden.7z" : "GameUpdate.zip";
        m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath(name), options);
        // 7z asking for the password would wait for ever: only a hang meets the guard.
        QElapsedTimer hangGuard;
        hangGuard.start();
        const InstallResult result = installArchive(sevenZipPath(), name, installDir(),
                                                    [&] { return hangGuard.hasExpired(60000); });
        QVERIFY2(!result.cancelled, "hang: 7z waited for a password until stopped after 60 s");
        QVERIFY(!result.ok);
        QFile::remove(m_install->filePath(name));
    }
    m_archive.clear();
    QCOMPARE(readTree(installDir()), kInstalled);
}

void InstallTest::missingSevenZipChangesNothing()
{
    writeTree(m_work->filePath("release"), kRelease);
    m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath("GameUpdate.zip"));
    const InstallResult result = installArchive(QString(), "GameUpdate.zip", installDir());
    QVERIFY(!result.ok);
    QCOMPARE(result.error, "7-Zip (7z) was not found.");
    expectInstallationUnchanged();
}

void InstallTest::failedMoveIsUndone()
{
    // "bin/adb.exe" moves first; "bin/adb.exe.d" is in the way as a file of the
    // installation where the release has a folder, so the move fails after changes.
    const QString staging = m_work->filePath("staging");
    writeTree(staging, {{"Velmora.exe", "new program"},
                        {"bin/adb.exe", "new adb"},
                        {"bin/new/x.dll", "x"},
                        {"settings/settings.ini", "new"},
                        {"zz/late.txt", "late"}});
    writeFile(m_install->filePath("settings/settings.ini"), "keep");
    QDir(installDir()).remove("settings/settings.ini");
    QDir(installDir()).rmdir("settings");
    writeFile(m_install->filePath("settings"), "a file where the release has a folder");

    QString error;
    QVERIFY(!moveTreeIntoPlace(staging, installDir(), error));
    QVERIFY(error.contains("settings"));
    QCOMPARE(readTree(installDir()),
             (QMap<QString, QByteArray> {{"Velmora.exe", "old program"},
                                         {"bin/adb.exe", "old adb"},
                                         {"settings", "a file where the release has a folder"}}));
    QCOMPARE(QDir(installDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {"bin"});
    QVERIFY(!QFileInfo::exists(m_install->filePath("bin/new")));
}

void InstallTest::partialFileCommitsOnlyWhenWhole()
{
    const QString target = m_work->filePath("a.zip");
    writeFile(target, "leftover");
    {
        PartialFile partial(target);
        QVERIFY(partial.append("abc"));
        QVERIFY(partial.append("def"));
        QCOMPARE(partial.size(), 6);
        QCOMPARE(partial.sha256Hex(),
                 QByteArray("bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721"));
        QVERIFY(partial.commit());
    }
    QCOMPARE(readTree(m_work->path()), (QMap<QString, QByteArray> {{"a.zip", "abcdef"}}));
    {
        PartialFile dropped(m_work->filePath("b.zip"));
        QVERIFY(dropped.append("x"));
    }
    QVERIFY(!QFileInfo::exists(m_work->filePath("b.zip.part")));
}

void InstallTest::partialFileReportsFailedWrites()
{
    PartialFile partial(m_work->filePath("missing folder/a.zip"));
    QVERIFY(!partial.append("abc"));
    QVERIFY(!partial.error().isEmpty());
    QVERIFY(!partial.append("def"));
    QVERIFY(!partial.commit());
    QVERIFY(!QFileInfo::exists(m_work->filePath("missing folder/a.zip")));

    // A full disk: /dev/full takes the open but refuses the bytes.
    if (QFileInfo::exists("/dev/full")) {
        QVERIFY(QFile::link("/dev/full", m_work->filePath("full.zip.part")));
        PartialFile full(m_work->filePath("full.zip"));
        const bool appended = full.append(QByteArray(1 << 20, 'x'));
        QVERIFY(!appended || !full.commit());
        QVERIFY(!QFileInfo::exists(m_work->filePath("full.zip")));
    }
}

void InstallTest::mainProgramStartsOnlyFromTheInstallation()
{
    test_support::FakePrograms fakes;
    const QString program = QString::fromUtf8("Velmôra.exe");
    QVERIFY(QFile::copy(QString::fromStdString(test_support::fake_tool("adb")),
                        m_install->filePath(program)));

    for (const QString& name :
         {QString("../Velmora.exe"), QString("/bin/true"), QString("Missing.exe"),
          QString("-Velmora.exe"), QString("bin"), QString("")}) {
        const StartResult refused = startMainProgram(name, installDir());
        QVERIFY2(!refused.started, qPrintable(name));
        QVERIFY(!refused.error.isEmpty());
    }
    QVERIFY(fakes.calls().empty());

    const StartResult started = startMainProgram(program, installDir());
    QVERIFY2(started.started, qPrintable(started.error));
    QTRY_COMPARE(fakes.call_lines().size(), size_t(1));
    QCOMPARE(QString::fromStdString(fakes.call_lines()[0]).trimmed(), QString::fromUtf8("velmôra"));
}

namespace {

// killWhileStopping: a stop signal, and a kill at once while the updater stops.
enum class End { stopSignal, kill, killWhileStopping };

// A real updater process installing into a folder (tests/updater/install_child.cpp).
class UpdaterChild {
public:
    explicit UpdaterChild(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(UPDATER_INSTALL_CHILD), arguments);
    }
    ~UpdaterChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // Waits for the line; false when the child ended or the guard passed first.
    bool waitForLine(const QByteArray& line)
    {
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < 120000) {
            while (m_process.canReadLine()) {
                const QByteArray got = m_process.readLine().trimmed();
                m_lines << got;
                if (got == line)
                    return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(1000);
        }
        return false;
    }

    void end(End how)
    {
#ifndef Q_OS_WIN
        if (how != End::kill)
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (how == End::stopSignal)
            return;
#endif
        Q_UNUSED(how);
        m_process.kill();
    }

    // The exit code once it has ended; -1 when it was killed or never ended.
    int waitForEnd()
    {
        if (!m_process.waitForFinished(120000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    QString lines() const { return QString::fromUtf8(m_lines.join(" | ")); }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

// Ids of the running processes whose program is `path`.
}  // namespace

Q_DECLARE_METATYPE(End)

namespace {

QList<quint32> processesOf(const QString& path)
{
    QList<quint32> ids;
    const auto processes = platform::list_processes(platform::ImagePaths::Read);
    if (!processes)
        qFatal("the process list cannot be read");
    const QString wanted = QDir::cleanPath(QDir::fromNativeSeparators(path));
    for (const platform::RunningProcess& p : *processes) {
        if (p.image_path &&
            QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdString(*p.image_path)))
                    .compare(wanted, Qt::CaseInsensitive) == 0)
            ids << p.id;
    }
    return ids;
}

bool anyRunning(const QList<quint32>& ids, const QString& path)
{
    for (quint32 id : processesOf(path))
        if (ids.contains(id))
            return true;
    return false;
}

QStringList leftovers(const QString& installDir)
{
    return QDir(installDir).entryList({".update-*"},
                                     QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

void InstallTest::sevenZipEndsWithTheUpdater_data()
{
    QTest::addColumn<End>("how");
#ifndef Q_OS_WIN
    QTest::newRow("stop signal") << End::stopSignal;
#endif
    QTest::newRow("killed") << End::kill;
}

void InstallTest::sevenZipEndsWithTheUpdater()
{
    QFETCH(End, how);
    writeTree(m_work->filePath("release"), kRelease);
    m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath("GameUpdate.zip"));
    // 7z is the fake program, under a path of this test's own: it lists the archive as
    // the real one did, then holds the extraction for an hour, so that only its tie to
    // the updater can end it while the test looks (the process list under wine is slow
    // enough to stretch a short bound past a short hold).
    test_support::FakePrograms fakes;
    fakes.add_file("listing.txt", sevenZipListing(m_archive).toStdString());
    fakes.add_rule("7z l*", {"stdout_file=listing.txt"});
    fakes.add_rule("7z x*", {"hold_seconds=3600"});
    const QString heldSevenZip =
        m_work->filePath("held/" + QFileInfo(UPDATER_HELD_7Z).fileName());
    QVERIFY(QDir().mkpath(m_work->filePath("held")));
    QVERIFY(QFile::copy(UPDATER_HELD_7Z, heldSevenZip));

    QList<quint32> sevenZips;
    // A 7z that outlived its updater is ended here, whatever the outcome.
    const auto endLeftovers = qScopeGuard([&] {
        for (quint32 id : processesOf(heldSevenZip))
            if (sevenZips.contains(id))
                platform::terminate_process(id, 1);
    });
    {
        UpdaterChild child({"install", heldSevenZip, installDir(), "GameUpdate.zip"});
        QVERIFY(child.waitForLine("started"));
        QTRY_VERIFY_WITH_TIMEOUT(!fakes.call_lines().empty() &&
                                     fakes.call_lines().back().rfind("7z x", 0) == 0,
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!(sevenZips = processesOf(heldSevenZip)).isEmpty(), 30000);
        QVERIFY(!leftovers(installDir()).isEmpty());  // the staging folder

        child.end(how);
        const int exitCode = child.waitForEnd();
        if (how == End::stopSignal)
            QCOMPARE(exitCode, 0);  // it quit as it does when asked to
    }
    // Gone with the updater, not an hour later. The bound only guards against a hang.
    QTRY_VERIFY_WITH_TIMEOUT(!anyRunning(sevenZips, heldSevenZip), 20000);
    if (how == End::stopSignal) {
        expectInstallationUnchanged();
        return;
    }
    // Killed outright it left its staging folder; the next start removes it.
    QVERIFY(!leftovers(installDir()).isEmpty());
    UpdaterChild next({"recover", installDir()});
    QCOMPARE(next.waitForEnd(), 0);
    expectInstallationUnchanged();
}

void InstallTest::endDuringTheMovesLeavesOneVersion_data()
{
    QTest::addColumn<End>("how");
    QTest::addColumn<int>("pauseAt");
    // 300 new files in 3 folders, 150 of them replacing files of the installation: the
    // moves are 303 steps, paused before the given one.
    for (int step : {1, 2, 152, 303}) {
#ifndef Q_OS_WIN
        QTest::addRow("stop signal before move %d", step) << End::stopSignal << step;
#endif
        QTest::addRow("killed before move %d", step) << End::kill << step;
    }
#ifndef Q_OS_WIN
    // The pause ends with the stop signal; the kill lands somewhere in the moves or in
    // their undoing.
    for (int step : {2, 152})
        QTest::addRow("killed while stopping after move %d", step - 1)
            << End::killWhileStopping << step;
#endif
}

void InstallTest::endDuringTheMovesLeavesOneVersion()
{
    QFETCH(End, how);
    QFETCH(int, pauseAt);
    QMap<QString, QByteArray> v1 = kInstalled;
    QMap<QString, QByteArray> release;
    for (int i = 0; i < 300; ++i) {
        const QString name = QString("data%1/file%2.bin").arg(i % 3).arg(i, 3, 10, QChar('0'));
        release.insert(name, QByteArray("v2 ") + name.toUtf8());
        if (i % 2 == 0)
            v1.insert(name, QByteArray("v1 ") + name.toUtf8());
    }
    writeTree(installDir(), v1);
    writeTree(m_work->filePath("release"), release);
    m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath("GameUpdate.zip"));
    v1.insert("GameUpdate.zip", m_archive);
    QMap<QString, QByteArray> v2 = v1;
    for (auto it = release.begin(); it != release.end(); ++it)
        v2.insert(it.key(), it.value());

    {
        UpdaterChild child({"install", sevenZipPath(), installDir(), "GameUpdate.zip",
                            QString::number(pauseAt)});
        QVERIFY2(child.waitForLine("paused"), qPrintable(child.lines()));
        QVERIFY(moveRecordExists(installDir()));
        child.end(how);
        const int exitCode = child.waitForEnd();
        if (how == End::stopSignal) {
            // It finished the moves or undid them before it ended.
            QCOMPARE(exitCode, 0);
            QVERIFY(!moveRecordExists(installDir()));
            const QMap<QString, QByteArray> tree = readTree(installDir());
            QVERIFY2(tree == v1 || tree == v2, "a mixture of both versions");
            QCOMPARE(leftovers(installDir()), QStringList());
        }
    }
    const bool interrupted = moveRecordExists(installDir());
    UpdaterChild next({"recover", installDir()});
    QCOMPARE(next.waitForEnd(), 0);
    const QMap<QString, QByteArray> tree = readTree(installDir());
    QVERIFY2(tree == v1 || tree == v2, "a mixture of both versions");
    if (interrupted)
        QCOMPARE(tree, v1);
    QCOMPARE(leftovers(installDir()), QStringList());
}

QTEST_GUILESS_MAIN(InstallTest)
#include "install_test.moc"
