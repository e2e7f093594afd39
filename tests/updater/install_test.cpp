// The install step with the real 7z: what reaches the installation folder, what is
// refused, and that a failure leaves every installed file as it was. Also the partial
// download file and the restart of the main program.

#include <QtTest>

#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/stat.h>
#endif

#include "platform/running_processes.h"

#include "test_archives.h"
#include "test_support/fake_program.h"
#include "test_support/timing.h"
#include "updater/archive_install.h"
#include "updater/install_lock.h"
#include "updater/install_record.h"
#include "updater/main_program.h"
#include "updater/partial_file.h"
#include "updater/seven_zip.h"
#include "updater/staged_move.h"

using namespace test_archives;

namespace {

// The installation every test starts from. settings.ini is absent from kRelease, so an install
// must leave it exactly as it is.
const QMap<QString, QByteArray> kInstalled {
    {"Velmora.exe", "old program"},
    {"bin/adb.exe", "old adb"},
    {"settings/settings.ini", "[version]\nversion=1.0.2.3\n"},
};

// The release most tests pack: it replaces two installed files, adds a library to bin and a docs
// folder whose file name has a space.
const QMap<QString, QByteArray> kRelease {
    {"Velmora.exe", "new program"},
    {"bin/adb.exe", "new adb"},
    {"bin/new.dll", "new library"},
    {"docs/read me.txt", "notes"},
};

// writeTree takes a root folder and names relative to it, so the file's folder is used as the root
// and its name as the only entry.
void writeFile(const QString& path, const QByteArray& data)
{
    writeTree(QFileInfo(path).path(), {{QFileInfo(path).fileName(), data}});
}

}  // namespace

// Each test packs or plants something in a fresh installation, runs the install, recovery or a
// child updater process, and compares the whole tree with what is expected.
class InstallTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and each data row, so every run starts from new
    // folders holding kInstalled.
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
    void hostileRecordsTouchNothing_data();
    void hostileRecordsTouchNothing();
    void leftoverFoldersOnlyTheUpdatersOwnGo_data();
    void leftoverFoldersOnlyTheUpdatersOwnGo();
    void lockWithoutALiveHolderIsTaken_data();
    void lockWithoutALiveHolderIsTaken();
    void lockOfARunningInstallKeepsOthersOut();
    void updaterStartUndoesAnInstallCutShort();
    void newInstallUndoesTheOneCutShortFirst();

private:
    QString archivePath() const { return m_work->filePath("GameUpdate.zip"); }
    QString installDir() const { return m_install->path(); }
    // The archive stays because the install does not remove it. The folder list includes hidden
    // entries, so any staging, set-aside or lock folder left behind fails here.
    void expectInstallationUnchanged()
    {
        QMap<QString, QByteArray> expected = kInstalled;
        expected.insert("GameUpdate.zip", m_archive);
        QCOMPARE(readTree(installDir()), expected);
        QCOMPARE(QDir(installDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList {"bin", "settings"}));
    }

    // Held by pointer so that init can replace them; replacing one deletes the earlier temporary
    // folder.
    std::unique_ptr<QTemporaryDir> m_install;
    std::unique_ptr<QTemporaryDir> m_work;
    // The archive's bytes as they lie in the installation, so expectInstallationUnchanged can
    // expect them; tests that remove the archive clear it.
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
    // sevenZipFolder packs the release straight into the installation as GameUpdate.zip and
    // returns the bytes it wrote.
    m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath("GameUpdate.zip"));

    // The archive is named relative to the installation folder, and the install works inside that
    // folder.
    const InstallResult result = installArchive(sevenZipPath(), "GameUpdate.zip", installDir());
    QVERIFY2(result.ok, qPrintable(result.error));

    QMap<QString, QByteArray> expected = kRelease;
    // Files the release does not hold are kept, so the old settings stay beside the new files.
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
    // Each row starts with a valid entry, so any refusal comes from the entry after it and not
    // from an empty archive.
    const ZipEntry good {"Velmora.exe", "new program"};
    QTest::newRow("parent folder") << storedZip({good, {"../evil.txt", "x"}});
    QTest::newRow("parent inside a path") << storedZip({good, {"bin\\..\\..\\evil.txt", "x"}});
    QTest::newRow("absolute path") << storedZip({good, {"/tmp/velmora-evil.txt", "x"}});
    QTest::newRow("drive path") << storedZip({good, {"C:/evil.txt", "x"}});
    // An entry stored as a link to a system file, placed where an installed program is.
    QTest::newRow("link") << storedZip({good, {"bin/adb.exe", "/etc/passwd", 0120777}});
    // Names the updater uses for its own files in the installation folder; the last row spells one
    // in other letter case.
    QTest::newRow("the updater's record")
        << storedZip({good, {".update-moves", "velmora update moves 1\nfile ../x\n"}});
    QTest::newRow("the updater's lock") << storedZip({good, {".update-lock", "x"}});
    QTest::newRow("in a staging folder's name")
        << storedZip({good, {".UPDATE-staging-x/Velmora.exe", "x"}});
    // Lists well; the second entry fails its checksum after the first was extracted.
    QTest::newRow("damaged data")
        << storedZip({good, {"bin/adb.exe", "new adb"}}).replace("new adb", "NEW adb");

    // A real 7z archive made once in the temporary folder for the damaged rows below; both the
    // folder and the archive are removed once their bytes are held.
    writeTree(QDir::tempPath() + "/velmora-release-for-table", kRelease);
    const QByteArray real = sevenZipFolder(QDir::tempPath() + "/velmora-release-for-table",
                                           QDir::tempPath() + "/velmora-release-for-table.7z");
    QDir(QDir::tempPath() + "/velmora-release-for-table").removeRecursively();
    QFile::remove(QDir::tempPath() + "/velmora-release-for-table.7z");
    QTest::newRow("truncated") << real.left(real.size() / 2);
    QByteArray corrupt = real;
    // Flips one byte in seven and spares the first and last 40; in a 1000-byte archive, bytes 40,
    // 47, ... 957 change.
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
    // The parent of the installation, where a ../evil.txt entry would land.
    QVERIFY(!QFileInfo::exists(QFileInfo(installDir()).path() + "/evil.txt"));
    QVERIFY(!QFileInfo::exists("/tmp/velmora-evil.txt"));
}

void InstallTest::archivesPastTheLimitsAreRefusedFromTheirListing_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");
    const ZipEntry good {"Velmora.exe", "new program"};

    QVector<ZipEntry> many {good};
    // The good entry plus 10000 more makes 10001, one past the limit named in the expected error.
    for (int i = 1; i <= 10000; ++i)
        many.append({QString("many/%1.txt").arg(i), {}});
    QTest::newRow("too many entries")
        << storedZip(many)
        << "The archive was refused: it holds 10001 entries, more than the 10000 an update may "
           "hold.";

    // Entries whose headers claim more than the disk has free, a few GB each.
    const qint64 freeBytes = QStorageInfo(QDir::tempPath()).bytesAvailable();
    // 0xFFFFFFF0 is 4294967280 bytes, about 4 GiB. With 10 GiB free, freeBytes / claimed is 2, so
    // the loop below adds entries 0 to 3: four claims of about 16 GiB, more than is free.
    const qint64 claimed = 0xFFFFFFF0;
    // The good entry and the large ones must stay within 10000 entries, or the count limit would
    // refuse the archive first and the size check would go untried.
    if (freeBytes / claimed + 2 > 10000) {
        qWarning("More free space than an archive of 10000 entries can claim: not tried.");
        return;
    }
    QVector<ZipEntry> large {good};
    for (qint64 i = 0; i <= freeBytes / claimed + 1; ++i)
        large.append({QString("large/%1.bin").arg(i), "x", 0100644, claimed});
    // Matched as a prefix only, since the rest of the message holds the machine's own sizes.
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
    // A refusal from the listing is a failure, not a stop.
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
        // Counts this run's calls of the stop check; the check answers true from the n-th call on.
        int looks = 0;
        const InstallResult result = installArchive(sevenZipPath(), "GameUpdate.zip",
                                                    installDir(), [&] { return ++looks >= n; });
        if (result.ok) {
            // The install succeeds only once n passes the number of its looks, which include one
            // before each of the release's four moves.
            QVERIFY(n > kRelease.size());  // it was stopped before each move, too
            break;
        }
        QVERIFY2(result.cancelled, qPrintable(result.error));
        QCOMPARE(result.error, "The installation was stopped.");
        // Every stopped run must leave the installation as it was, so the next n starts from the
        // same state.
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
    // One archive with encrypted headers, which even listing needs a password for, and one with
    // only its data encrypted.
    for (const QStringList& options :
         {QStringList {"-pSECRET", "-mhe=on"}, QStringList {"-pSECRET"}}) {
        const QString name = options.size() == 2 ? "hidden.7z" : "GameUpdate.zip";
        m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath(name), options);
        // 7z asking for the password would wait for ever: only a hang meets the guard.
        QElapsedTimer hangGuard;
        hangGuard.start();
        const InstallResult result = installArchive(sevenZipPath(), name, installDir(),
                                                    [&] { return hangGuard.hasExpired(60000); });
        // The guard answers true only after 60 s, so a cancelled result means 7z sat waiting for a
        // password.
        QVERIFY2(!result.cancelled, "hang: 7z waited for a password until stopped after 60 s");
        QVERIFY(!result.ok);
        // Removed so that the next pass and the final comparison see no archive.
        QFile::remove(m_install->filePath(name));
    }
    // Both archives are gone, so only kInstalled is expected.
    m_archive.clear();
    QCOMPARE(readTree(installDir()), kInstalled);
}

void InstallTest::missingSevenZipChangesNothing()
{
    writeTree(m_work->filePath("release"), kRelease);
    m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath("GameUpdate.zip"));
    // An empty 7z path stands for a 7z that could not be found.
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
    // These steps replace the installed settings folder with a plain file of the same name, so the
    // release's settings folder cannot be moved in.
    writeFile(m_install->filePath("settings/settings.ini"), "keep");
    QDir(installDir()).remove("settings/settings.ini");
    QDir(installDir()).rmdir("settings");
    writeFile(m_install->filePath("settings"), "a file where the release has a folder");

    QString error;
    // Moves a staged tree directly, without 7z, so the failure comes from the moves alone.
    QVERIFY(!moveTreeIntoPlace(staging, installDir(), error));
    QVERIFY(error.contains("settings"));
    // The old files are back, the blocking file is untouched, and zz/late.txt never arrived.
    QCOMPARE(readTree(installDir()),
             (QMap<QString, QByteArray> {{"Velmora.exe", "old program"},
                                         {"bin/adb.exe", "old adb"},
                                         {"settings", "a file where the release has a folder"}}));
    // Nothing new stays: no docs-like folder from the release, no zz, and no hidden working
    // folders.
    QCOMPARE(QDir(installDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {"bin"});
    QVERIFY(!QFileInfo::exists(m_install->filePath("bin/new")));
}

void InstallTest::partialFileCommitsOnlyWhenWhole()
{
    const QString target = m_work->filePath("a.zip");
    // A leftover file at the target, which the commit must replace.
    writeFile(target, "leftover");
    {
        // The bytes go to a .part file beside the target; commit puts it in the target's place.
        PartialFile partial(target);
        QVERIFY(partial.append("abc"));
        QVERIFY(partial.append("def"));
        QCOMPARE(partial.size(), 6);
        QCOMPARE(partial.sha256Hex(),
                 QByteArray("bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721"));
        QVERIFY(partial.commit());
    }
    // The target holds exactly the appended bytes, and no .part file remains beside it.
    QCOMPARE(readTree(m_work->path()), (QMap<QString, QByteArray> {{"a.zip", "abcdef"}}));
    {
        // Dropped without a commit, so its .part file must go with it.
        PartialFile dropped(m_work->filePath("b.zip"));
        QVERIFY(dropped.append("x"));
    }
    QVERIFY(!QFileInfo::exists(m_work->filePath("b.zip.part")));
}

void InstallTest::partialFileReportsFailedWrites()
{
    // The folder does not exist, so the first write fails.
    PartialFile partial(m_work->filePath("missing folder/a.zip"));
    QVERIFY(!partial.append("abc"));
    QVERIFY(!partial.error().isEmpty());
    // After the first failure, later appends and the commit fail too.
    QVERIFY(!partial.append("def"));
    QVERIFY(!partial.commit());
    QVERIFY(!QFileInfo::exists(m_work->filePath("missing folder/a.zip")));

    // A full disk: /dev/full takes the open but refuses the bytes.
    if (QFileInfo::exists("/dev/full")) {
        // The .part path is made a link to /dev/full, so the PartialFile's writes land there.
        QVERIFY(QFile::link("/dev/full", m_work->filePath("full.zip.part")));
        PartialFile full(m_work->filePath("full.zip"));
        const bool appended = full.append(QByteArray(1 << 20, 'x'));
        // The megabyte may sit in a buffer until the commit, so either the append or the commit
        // must report the failure.
        QVERIFY(!appended || !full.commit());
        QVERIFY(!QFileInfo::exists(m_work->filePath("full.zip")));
    }
}

void InstallTest::mainProgramStartsOnlyFromTheInstallation()
{
    test_support::FakePrograms fakes;
    // A name with a non-ASCII letter, so the program's path must reach the started process intact.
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
    // No refused name may have run anything.
    QVERIFY(fakes.calls().empty());

    const StartResult started = startMainProgram(program, installDir());
    QVERIFY2(started.started, qPrintable(started.error));
    // The fake program logs one call line per run; the poll waits for it with the shared hang
    // bound.
    QTRY_COMPARE_WITH_TIMEOUT(fakes.call_lines().size(), size_t(1), test_support::kHangGuardMs);
    // The logged name is the program's name in lower case without its extension.
    QCOMPARE(QString::fromStdString(fakes.call_lines()[0]).trimmed(), QString::fromUtf8("velmôra"));
}

namespace {

// killWhileStopping: a stop signal, and a kill at once while the updater stops.
enum class End { stopSignal, kill, killWhileStopping };

// A real updater process installing into a folder (tests/updater/install_child.cpp), or
// GalewickV2 itself started in the installation folder, its log lines read.
class UpdaterChild {
public:
    explicit UpdaterChild(const QStringList& arguments)
    {
        // The child's stderr passes through to the test's stderr; its stdout is read as lines.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(UPDATER_INSTALL_CHILD), arguments);
    }
    static std::unique_ptr<UpdaterChild> galewick(const QString& installDir)
    {
        // The updater itself, started in the installation folder with the updater log on. Both
        // channels are read as one, so log lines are matched as well.
        auto child = std::unique_ptr<UpdaterChild>(new UpdaterChild);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_LOG", "updater");
        // Qt's offscreen platform, so no display is needed.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child->m_process.setProcessEnvironment(environment);
        child->m_process.setProcessChannelMode(QProcess::MergedChannels);
        child->m_process.setWorkingDirectory(installDir);
        child->m_process.start(QStringLiteral(UPDATER_PROGRAM), {"-platform", "offscreen"});
        return child;
    }
    ~UpdaterChild()
    {
        // A child still running when its test ends is killed, with a bounded wait.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // Waits for the line; false when the child ended or the guard passed first.
    bool waitForLine(const QByteArray& line) { return waitFor(line, false); }
    bool waitForLineContaining(const QByteArray& text) { return waitFor(text, true); }

    // The exit code once it has ended; -1 when it was killed or never ended.
    int waitForEnd(int boundMs = 120000)
    {
        // A kill is reported as -1, like a timeout. Lines still unread after the exit are
        // collected so lines() shows all output.
        if (!m_process.waitForFinished(boundMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        while (m_process.canReadLine())
            m_lines << m_process.readLine().trimmed();
        return m_process.exitCode();
    }

    void end(End how)
    {
#ifndef Q_OS_WIN
        // Outside Windows, stopSignal and killWhileStopping send SIGTERM; killWhileStopping then
        // kills at once, while the updater is still stopping.
        if (how != End::kill)
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (how == End::stopSignal)
            return;
#endif
        // On Windows, how is not used: every End kills the process.
        Q_UNUSED(how);
        m_process.kill();
    }

    // Every line read so far, joined for failure messages.
    QString lines() const { return QString::fromUtf8(m_lines.join(" | ")); }

private:
    UpdaterChild() = default;

    // Reads whole lines as they come and keeps each one, matching either exactly or as part.
    // Returns false once the process has stopped with no match left to read, or after 120 s.
    bool waitFor(const QByteArray& line, bool part)
    {
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < 120000) {
            while (m_process.canReadLine()) {
                const QByteArray got = m_process.readLine().trimmed();
                m_lines << got;
                if (part ? got.contains(line) : got == line)
                    return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // Waits for up to 1 s for output, then checks the process state and the guard again.
            m_process.waitForReadyRead(1000);
        }
        return false;
    }

    QProcess m_process;
    QList<QByteArray> m_lines;
};

// Ids of the running processes whose program is `path`.
}  // namespace

// Lets QTest's data columns hold End values.
Q_DECLARE_METATYPE(End)

namespace {

QList<quint32> processesOf(const QString& path)
{
    QList<quint32> ids;
    // Processes are listed with their program paths; one whose path could not be read is skipped.
    const auto processes = platform::list_processes(platform::ImagePaths::Read);
    if (!processes)
        qFatal("the process list cannot be read");
    // Separators and . or .. parts are normalised, and the comparison ignores case, so forms of
    // one path written differently still match.
    const QString wanted = QDir::cleanPath(QDir::fromNativeSeparators(path));
    for (const platform::RunningProcess& p : *processes) {
        if (p.image_path &&
            QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdString(*p.image_path)))
                    .compare(wanted, Qt::CaseInsensitive) == 0)
            ids << p.id;
    }
    return ids;
}

// True while any of the recorded ids still runs this program; an id reused by another program does
// not count.
bool anyRunning(const QList<quint32>& ids, const QString& path)
{
    for (quint32 id : processesOf(path))
        if (ids.contains(id))
            return true;
    return false;
}

// Everything the updater names .update-* in the installation: lock, record, and staging or
// set-aside folders.
QStringList leftovers(const QString& installDir)
{
    return QDir(installDir).entryList({".update-*"},
                                     QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

void InstallTest::sevenZipEndsWithTheUpdater_data()
{
    // The stop-signal row exists only outside Windows, where end sends a signal.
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
    // A copy under the test's own folder, so processesOf finds this test's 7z and no other.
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
        // The fake logs the extract call only once extraction has begun; the listing call comes
        // before it.
        QTRY_VERIFY_WITH_TIMEOUT(!fakes.call_lines().empty() &&
                                     fakes.call_lines().back().rfind("7z x", 0) == 0,
                                 60000);
        // The ids are kept, so the later checks and the guard look only at these processes.
        QTRY_VERIFY_WITH_TIMEOUT(!(sevenZips = processesOf(heldSevenZip)).isEmpty(),
                                 test_support::kHangGuardMs);
        QVERIFY(!leftovers(installDir()).isEmpty());  // the staging folder

        child.end(how);
        const int exitCode = child.waitForEnd();
        if (how == End::stopSignal)
            QCOMPARE(exitCode, 0);  // it quit as it does when asked to
    }
    // Gone with the updater, not an hour later. The bound only guards against a hang.
    QTRY_VERIFY_WITH_TIMEOUT(!anyRunning(sevenZips, heldSevenZip), test_support::kHangGuardMs);
    if (how == End::stopSignal) {
        expectInstallationUnchanged();
        return;
    }
    // Killed outright it left its staging folder; the next start removes it.
    QVERIFY(!leftovers(installDir()).isEmpty());
    // The recover command runs what the updater does first at its start.
    UpdaterChild next({"recover", installDir()});
    QCOMPARE(next.waitForEnd(), 0);
    expectInstallationUnchanged();
}

namespace {

// An installation of 150 files (besides kInstalled) and a release of 300 in 3 folders, 150
// of them replacing files of the installation: the moves are 303 steps.
struct LargeRelease {
    QMap<QString, QByteArray> v1;  // with the archive
    QMap<QString, QByteArray> v2;
};

// File i goes to folder i % 3 under a three-digit name; i = 7 gives data1/file007.bin. Even i is
// also installed with v1 contents, so 150 files are replaced and 150 are new.
LargeRelease writeLargeRelease(const QString& installDir, const QString& workDir)
{
    LargeRelease large;
    large.v1 = kInstalled;
    QMap<QString, QByteArray> release;
    for (int i = 0; i < 300; ++i) {
        const QString name = QString("data%1/file%2.bin").arg(i % 3).arg(i, 3, 10, QChar('0'));
        release.insert(name, QByteArray("v2 ") + name.toUtf8());
        if (i % 2 == 0)
            large.v1.insert(name, QByteArray("v1 ") + name.toUtf8());
    }
    writeTree(installDir, large.v1);
    writeTree(workDir + "/release", release);
    // The archive lies in the installation before and after, so both versions hold it.
    large.v1.insert("GameUpdate.zip",
                    sevenZipFolder(workDir + "/release", installDir + "/GameUpdate.zip"));
    // v2 is v1 with every release file written over it, so kInstalled's files stay.
    large.v2 = large.v1;
    for (auto it = release.begin(); it != release.end(); ++it)
        large.v2.insert(it.key(), it.value());
    return large;
}

// An install of GameUpdate.zip killed before its move `step`: the record and both folders
// stay.
bool killBeforeMove(const QString& installDir, int step)
{
    UpdaterChild child({"install", sevenZipPath(), installDir, "GameUpdate.zip",
                        QString::number(step)});
    // False when the child ended or its bound passed before the pause.
    if (!child.waitForLine("paused"))
        return false;
    child.end(End::kill);
    child.waitForEnd();
    // True when the kill left the move record, the case the callers go on to recover from.
    return moveRecordExists(installDir);
}

}  // namespace

void InstallTest::endDuringTheMovesLeavesOneVersion_data()
{
    QTest::addColumn<End>("how");
    QTest::addColumn<int>("pauseAt");
    QTest::addColumn<bool>("byFolders");
    // Paused before the given move of 303.
    for (int step : {1, 2, 152, 303}) {
#ifndef Q_OS_WIN
        QTest::addRow("stop signal before move %d", step) << End::stopSignal << step << false;
#endif
        QTest::addRow("killed before move %d", step) << End::kill << step << false;
    }
#ifndef Q_OS_WIN
    // The pause ends with the stop signal; the kill lands somewhere in the moves or in
    // their undoing.
    for (int step : {2, 152})
        QTest::addRow("killed while stopping after move %d", step - 1)
            << End::killWhileStopping << step << false;
#endif
    // The moment found from the folders alone: an install that moved files without a
    // record shows as a mixture, not as a pause that never came.
    for (int step : {2, 152})
        QTest::addRow("killed before move %d, found without the record", step)
            << End::kill << step << true;
}

void InstallTest::endDuringTheMovesLeavesOneVersion()
{
    QFETCH(End, how);
    QFETCH(int, pauseAt);
    QFETCH(bool, byFolders);
    const LargeRelease large = writeLargeRelease(installDir(), m_work->path());
    const QMap<QString, QByteArray>& v1 = large.v1;
    const QMap<QString, QByteArray>& v2 = large.v2;

    {
        QStringList arguments {"install", sevenZipPath(), installDir(), "GameUpdate.zip",
                               QString::number(pauseAt)};
        if (byFolders)
            arguments << "by-folders";
        UpdaterChild child(arguments);
        QVERIFY2(child.waitForLine("paused"), qPrintable(child.lines()));
        if (byFolders) {
            const QMap<QString, QByteArray> paused = readTree(installDir());
            // At a pause at move 2 or earlier the tree may still equal v1, so only later pauses
            // must show a mixture.
            if (pauseAt > 2)
                QVERIFY2(paused != v1 && paused != v2, "paused outside the moves");
        } else {
            // When paused by the record, the record is there while the moves are under way.
            QVERIFY(moveRecordExists(installDir()));
        }
        child.end(how);
        const int exitCode = child.waitForEnd();
        // A stop signal lets the child end by itself, so its result is checked before any
        // recovery.
        if (how == End::stopSignal) {
            // It finished the moves or undid them before it ended.
            QCOMPARE(exitCode, 0);
            QVERIFY(!moveRecordExists(installDir()));
            const QMap<QString, QByteArray> tree = readTree(installDir());
            QVERIFY2(tree == v1 || tree == v2, "a mixture of both versions");
            QCOMPARE(leftovers(installDir()), QStringList());
        }
    }
    // A record still present means the install was cut short in its moves, and recovery is
    // expected to restore v1.
    const bool interrupted = moveRecordExists(installDir());
    UpdaterChild next({"recover", installDir()});
    QCOMPARE(next.waitForEnd(), 0);
    const QMap<QString, QByteArray> tree = readTree(installDir());
    QVERIFY2(tree == v1 || tree == v2, "a mixture of both versions");
    // Recovery with a record undoes the moves; in by-folders runs the child was killed during the
    // moves, so v1 is expected too.
    if (interrupted || byFolders)
        QCOMPARE(tree, v1);
    QCOMPARE(leftovers(installDir()), QStringList());
}

namespace {

// What, besides the record, is put in place before recovery runs.
enum class Plant { none, pipe, folder, large, backupLink, linkOnTheWay, usersBackup };

// Everything under `folder`: files with their contents, folders as "name/", anything
// else (a pipe, a link) as a mark of its kind, never opened.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    // System is included so that pipes and other special entries are listed too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(folder).relativeFilePath(path);
        // Links are checked first, so a link to a folder is recorded as a link and not as the
        // folder.
        if (info.isSymLink()) {
            entries.insert(name, "link to " + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            entries.insert(name + "/", {});
        } else if (info.isFile()) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // At most 1 MiB of each file is read.
            entries.insert(name, file.read(1 << 20));
        } else {
            // Recorded by kind only; opening a pipe could block.
            entries.insert(name, "special");
        }
    }
    return entries;
}

}  // namespace

Q_DECLARE_METATYPE(Plant)

void InstallTest::hostileRecordsTouchNothing_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<Plant>("plant");
    // OUTSIDE stands for the absolute path of a folder of the user's beside the installation.
    const QByteArray v1 = "velmora update moves 1\n";
    const QByteArray both = "staging .update-staging-a\nbackup .update-backup-a\n";
    QTest::newRow("a parent folder") << v1 + both + "file ../outside/a.txt\n" << Plant::none;
    QTest::newRow("an encoded parent folder")
        << v1 + both + "file %2E%2E/outside/a.txt\n" << Plant::none;
    QTest::newRow("an absolute path") << v1 + both + "file OUTSIDE/a.txt\n" << Plant::none;
    QTest::newRow("an absolute staging folder")
        << v1 + "staging OUTSIDE\nbackup .update-backup-a\nfile sub/b.txt\n" << Plant::none;
    QTest::newRow("a backup folder outside")
        << v1 + "staging .update-staging-a\nbackup ../outside\nfile sub/b.txt\n" << Plant::none;
    // A record naming the updater's own lock as a moved file.
    QTest::newRow("the updater's own name") << v1 + both + "file .update-lock\n" << Plant::none;
    QTest::newRow("an unknown line") << v1 + both + "remove everything\n" << Plant::none;
    // A cut record reads as one that names nothing; its backup folder holds v1's only copy.
    QTest::newRow("cut inside its backup line")
        << v1 + "staging .update-staging-a\nbackup .update-bac" << Plant::none;
    QTest::newRow("cut after its backup line") << v1 + both << Plant::none;
    const QByteArray v2 = "velmora update moves 2\n";
    QTest::newRow("no end line") << v2 + both + "file Velmora.exe\n" << Plant::none;
    QTest::newRow("a wrong count") << v2 + both + "file Velmora.exe\nend 2\n" << Plant::none;
    QTest::newRow("a user's folder as its backup")
        << v2 + "staging .update-staging-a\nbackup .update-backup-mine\nfile docs/x.txt\nend 3\n"
        << Plant::usersBackup;
    // An empty record argument for plants that make the record something other than a file.
    QTest::newRow("a folder") << QByteArray() << Plant::folder;
    QTest::newRow("larger than a record can be") << v1 + both << Plant::large;
#ifndef Q_OS_WIN
    QTest::newRow("a named pipe") << QByteArray() << Plant::pipe;
    QTest::newRow("a backup folder that is a link")
        << v1 + "staging .update-staging-a\nbackup .update-backup-link\nfile sub/b.txt\n"
        << Plant::backupLink;
    QTest::newRow("a link on the way") << v1 + both + "file linked/a.txt\n" << Plant::linkOnTheWay;
#endif
}

void InstallTest::hostileRecordsTouchNothing()
{
    QFETCH(QByteArray, record);
    QFETCH(Plant, plant);
    // The installation as an install left it after moving Velmora.exe, and a folder of the
    // user's beside it.
    const QString outside = m_work->filePath("outside");
    writeTree(outside, {{"a.txt", "user's a"}, {"sub/b.txt", "user's b"}});
    const QString staging = m_install->filePath(".update-staging-a");
    const QString backup = m_install->filePath(".update-backup-a");
    // The .update-made files mark the two folders as staging and backup, as an install makes them.
    writeTree(staging, {{"bin/new.dll", "new library"}, {".update-made", "velmora update staging\n"}});
    writeTree(backup, {{"Velmora.exe", "old program"}, {".update-made", "velmora update backup\n"}});
    writeFile(m_install->filePath("Velmora.exe"), "new program");
    const QString recordPath = m_install->filePath(".update-moves");
    // OUTSIDE becomes the user's folder's absolute path.
    record.replace("OUTSIDE", outside.toUtf8());
    switch (plant) {
    case Plant::pipe:
#ifndef Q_OS_WIN
        QCOMPARE(::mkfifo(QFile::encodeName(recordPath).constData(), 0600), 0);
#endif
        break;
    case Plant::folder:
        QVERIFY(QDir().mkpath(recordPath + "/x"));
        break;
    case Plant::large: {
        writeFile(recordPath, record);
        QFile file(recordPath);
        // One byte past the largest record the updater reads.
        QVERIFY(file.resize(kMaxMoveRecordBytes + 1));
        break;
    }
    case Plant::backupLink:
        QVERIFY(QFile::link(outside, m_install->filePath(".update-backup-link")));
        break;
    case Plant::linkOnTheWay:
        QVERIFY(QFile::link(outside, m_install->filePath("linked")));
        break;
    case Plant::usersBackup:
        writeTree(m_install->filePath(".update-backup-mine"), {{"docs/x.txt", "user's x"}});
        break;
    case Plant::none:
        break;
    }
    // The pipe, the folder and the oversized file are the record themselves; the other plants get
    // the record text written.
    if (plant != Plant::pipe && plant != Plant::folder && plant != Plant::large)
        writeFile(recordPath, record);
    // Both trees are taken after planting, so the recovery must not change even the planted
    // entries.
    const QMap<QString, QByteArray> installed = snapshot(installDir());
    const QMap<QString, QByteArray> users = snapshot(outside);

    UpdaterChild start({"recover", installDir()});
    // The bound only guards against a hang (a record read from a pipe would wait for ever).
    QCOMPARE(start.waitForEnd(30000), 1);
    // Every hostile record makes recovery end with code 1 and this message.
    QVERIFY2(start.lines().startsWith("An update that was cut short could not be undone: "),
             qPrintable(start.lines()));
    QCOMPARE(snapshot(outside), users);
    QCOMPARE(snapshot(installDir()), installed);
}

void InstallTest::leftoverFoldersOnlyTheUpdatersOwnGo_data()
{
    QTest::addColumn<QString>("name");
    // An empty mark means the folder has no .update-made file.
    QTest::addColumn<QByteArray>("mark");  // empty: none
    QTest::addColumn<bool>("removed");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a user's folder named as a backup")
        << ".update-backup-mine" << QByteArray() << false << 0;
    QTest::newRow("a user's folder named as staging")
        << ".update-staging-mine" << QByteArray() << false << 0;
    QTest::newRow("a mark that is not one")
        << ".update-backup-mine" << QByteArray("velmora update backup?\n") << false << 0;
    QTest::newRow("an update's staging folder")
        << ".update-staging-Ab12Cd" << QByteArray("velmora update staging\n") << true << 0;
    QTest::newRow("the replaced files of a completed install")
        << ".update-backup-Ab12Cd" << QByteArray("velmora update backup complete\n") << true << 0;
    // With no record, no one can say where they belong: kept, and told.
    QTest::newRow("replaced files of an install not completed")
        << ".update-backup-Ab12Cd" << QByteArray("velmora update backup\n") << false << 1;
}

void InstallTest::leftoverFoldersOnlyTheUpdatersOwnGo()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, mark);
    QFETCH(bool, removed);
    QFETCH(int, exitCode);
    // The planted folder holds files named like the installation's, so removing the wrong folder
    // would show.
    QMap<QString, QByteArray> files {{"Velmora.exe", "a file"}, {"docs/notes.txt", "notes"}};
    if (!mark.isEmpty())
        files.insert(".update-made", mark);
    writeTree(m_install->filePath(name), files);
    const QMap<QString, QByteArray> before = snapshot(installDir());

    UpdaterChild start({"recover", installDir()});
    // 0 when nothing was left to explain, 1 when a backup of an install never completed is kept.
    QCOMPARE(start.waitForEnd(30000), exitCode);
    // Only the folders marked as a test of staging or of a completed backup go.
    QCOMPARE(QFileInfo::exists(m_install->filePath(name)), !removed);
    if (!removed)
        QCOMPARE(snapshot(installDir()), before);
    if (exitCode != 0)
        QVERIFY2(start.lines().contains(name + " holds files an update replaced"),
                 qPrintable(start.lines()));
}

void InstallTest::lockWithoutALiveHolderIsTaken_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<bool>("killedHolder");
    // The machine stopped between making the lock and writing it.
    QTest::newRow("empty") << QByteArray() << false;
    // Bytes that do not parse as a lock.
    QTest::newRow("garbage") << QByteArray("\x01\xFFnot a lock") << false;
    // A process id, program and host, naming a host other than this one.
    QTest::newRow("another host's") << QByteArray("4242\nGalewickV2\nsomewhere-else\n") << false;
    QTest::newRow("its holder killed in the moves") << QByteArray() << true;
}

void InstallTest::lockWithoutALiveHolderIsTaken()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, killedHolder);
    writeTree(m_work->filePath("release"), kRelease);
    m_archive = sevenZipFolder(m_work->filePath("release"), m_install->filePath("GameUpdate.zip"));
    if (killedHolder)
        QVERIFY(killBeforeMove(installDir(), 3));
    else
        writeFile(m_install->filePath(".update-lock"), lock);

    // The start undoes what was cut short, and a new install goes ahead.
    UpdaterChild start({"recover", installDir()});
    QCOMPARE(start.waitForEnd(30000), 0);
    expectInstallationUnchanged();
    // After recovery the same stale lock is written again, so the install below must take a lock
    // with no live holder itself.
    writeFile(m_install->filePath(".update-lock"), lock);
    const InstallResult result = installArchive(sevenZipPath(), "GameUpdate.zip", installDir());
    QVERIFY2(result.ok, qPrintable(result.error));
    QMap<QString, QByteArray> expected = kRelease;
    expected.insert("settings/settings.ini", kInstalled["settings/settings.ini"]);
    expected.insert("GameUpdate.zip", m_archive);
    QCOMPARE(readTree(installDir()), expected);
}

void InstallTest::lockOfARunningInstallKeepsOthersOut()
{
    const LargeRelease large = writeLargeRelease(installDir(), m_work->path());
    // Paused before move 152 of 303, with its lock held and the installation half moved.
    UpdaterChild child({"install", sevenZipPath(), installDir(), "GameUpdate.zip", "152"});
    QVERIFY2(child.waitForLine("paused"), qPrintable(child.lines()));
    // Taken while the child waits, so any change by the others shows.
    const QMap<QString, QByteArray> paused = snapshot(installDir());

    // A second install in the folder is refused...
    const InstallResult second = installArchive(sevenZipPath(), "GameUpdate.zip", installDir());
    QVERIFY(!second.ok);
    QCOMPARE(second.error, "Another update is being installed in this folder.");
    // ... and a second GalewickV2 leaves the running install alone and says so.
    {
        // Closing the block destroys the object, which kills the updater before the tree is
        // compared.
        const auto galewick = UpdaterChild::galewick(installDir());
        QVERIFY2(galewick->waitForLineContaining("Another update is being installed in this "
                                                 "folder. An update cut short here was not "
                                                 "looked for."),
                 qPrintable(galewick->lines()));
    }
    // Neither the refused install nor the second updater changed anything.
    QCOMPARE(snapshot(installDir()), paused);

    child.end(End::kill);
    child.waitForEnd();
    UpdaterChild next({"recover", installDir()});
    QCOMPARE(next.waitForEnd(30000), 0);
    // The killed child's record lets recovery return the installation to v1.
    QCOMPARE(readTree(installDir()), large.v1);
}

void InstallTest::updaterStartUndoesAnInstallCutShort()
{
    const LargeRelease large = writeLargeRelease(installDir(), m_work->path());
    QVERIFY(killBeforeMove(installDir(), 152));
    // The kill left a mixture of both versions.
    QVERIFY(readTree(installDir()) != large.v1);

    const auto galewick = UpdaterChild::galewick(installDir());
    QVERIFY2(galewick->waitForLineContaining("An update that was cut short was undone; the "
                                             "installation is as it was before it."),
             qPrintable(galewick->lines()));
    // Read once the message appeared, so the undoing is complete.
    QCOMPARE(readTree(installDir()), large.v1);
    QCOMPARE(leftovers(installDir()), QStringList());
}

void InstallTest::newInstallUndoesTheOneCutShortFirst()
{
    const LargeRelease large = writeLargeRelease(installDir(), m_work->path());
    QVERIFY(killBeforeMove(installDir(), 152));
    const QStringList earlierBackup =
        QDir(installDir()).entryList({".update-backup-*"}, QDir::Dirs | QDir::Hidden);
    // The killed install left one set-aside folder, which the new install must not strand.
    QCOMPARE(earlierBackup.size(), 1);

    // "Install the update again", stopped once its own record is written: what it undoes
    // must not leave the earlier install's set-aside files without a record.
    bool stop = false;
    const InstallResult stopped =
        installArchive(sevenZipPath(), "GameUpdate.zip", installDir(), [&] {
            QFile record(m_install->filePath(".update-moves"));
            const QByteArray text = record.open(QIODevice::ReadOnly) ? record.readAll() : "";
            const QStringList backups =
                QDir(installDir()).entryList({".update-backup-*"}, QDir::Dirs | QDir::Hidden);
            for (const QString& backup : backups)
                stop = stop || (!earlierBackup.contains(backup) && text.contains(backup.toUtf8()));
            return stop;
        });
    QVERIFY2(stopped.cancelled, qPrintable(stopped.error));
    UpdaterChild start({"recover", installDir()});
    QCOMPARE(start.waitForEnd(30000), 0);
    // Recovery leaves v1 and no working folders, whatever the new install did first with the
    // earlier one's files.
    QCOMPARE(readTree(installDir()), large.v1);
    QCOMPARE(leftovers(installDir()), QStringList());
}

QTEST_GUILESS_MAIN(InstallTest)
#include "install_test.moc"
