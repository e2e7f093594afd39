// The install step with the real 7z: what reaches the installation folder, what is
// refused, and that a failure leaves every installed file as it was. Also the partial
// download file and the restart of the main program.

#include <QtTest>

#include <QStorageInfo>

#include "test_archives.h"
#include "test_support/fake_program.h"
#include "updater/archive_install.h"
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
        QElapsedTimer timer;
        timer.start();
        const InstallResult result = installArchive(sevenZipPath(), name, installDir());
        QVERIFY(!result.ok);
        QVERIFY(timer.elapsed() < 10000);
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

QTEST_GUILESS_MAIN(InstallTest)
#include "install_test.moc"
