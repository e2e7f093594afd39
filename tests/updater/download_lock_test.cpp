// The download dialog takes the installation folder's lock before it touches the archive:
// a second updater in the folder leaves the first one's download alone and says why.

#include <QtTest>

#include <QLabel>

#include "test_archives.h"
#include "updater/downloader.h"
#include "updater/install_lock.h"

class DownloadLockTest : public QObject {
    Q_OBJECT

private slots:
    void downloadInAFolderBeingUpdatedIsRefused();
};

void DownloadLockTest::downloadInAFolderBeingUpdatedIsRefused()
{
    QTemporaryDir folder;
    // The first updater: its lock, and its download and archive under way.
    const InstallLock first(folder.path());
    QVERIFY(first.locked());
    const QMap<QString, QByteArray> files {{"GameUpdate.zip.part", "first updater's bytes"},
                                           {"GameUpdate.zip", "first updater's archive"}};
    test_archives::writeTree(folder.path(), files);
    const QMap<QString, QByteArray> before = test_archives::readTree(folder.path());

    Downloader second;
    second.setDownloadDir(folder.path());
    second.setFileName("GameUpdate.zip");
    second.startDownload(QUrl("https://127.0.0.1:9/GameUpdate.zip"));

    QCOMPARE(test_archives::readTree(folder.path()), before);
    const QLabel* status = second.findChild<QLabel*>("timeLabel");
    QVERIFY(status);
    QCOMPARE(status->text(),
             "Download failed: Another update is being installed in this folder.");
}

QTEST_MAIN(DownloadLockTest)
#include "download_lock_test.moc"
