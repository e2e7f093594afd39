#pragma once
// The download dialog: fetches the archive through a partial file with progress, sizes
// and time remaining, then installs it and starts the main program again.

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class InstallJob;
class InstallLock;
class PartialFile;
struct InstallResult;
class QNetworkAccessManager;
class QNetworkReply;

namespace Ui {
class DownloaderForm;
}

class Downloader : public QWidget {
    Q_OBJECT

public:
    explicit Downloader(QWidget* parent = nullptr);
    ~Downloader() override;

    QString fileName() const { return m_fileName; }
    QDir downloadDir() const { return m_downloadDir; }
    bool mandatoryUpdate() const { return m_mandatoryUpdate; }
    bool useCustomInstallProcedures() const { return m_customInstallProcedures; }

signals:
    void downloadFinished(const QString& url, const QString& filepath);

public slots:
    void setUrlId(const QString& url);
    void setFileName(const QString& file);
    void setUserAgentString(const QString& agent);
    void setUseCustomInstallProcedures(bool custom);
    void setMandatoryUpdate(bool mandatory_update);
    void setDownloadDir(const QString& dir);
    // The service the archive must come from, redirects included.
    void setServiceUrl(const QUrl& service);
    // Hex SHA-256 the archive must have; empty: not checked.
    void setExpectedSha256(const QString& digest);
    void startDownload(const QUrl& url);

private slots:
    void metaDataChanged();
    void updateProgress(qint64 received, qint64 total);
    void calculateSizes(qint64 received, qint64 total);
    void calculateTimeRemaining(qint64 received, qint64 total);
    void saveFile(qint64 received, qint64 total);
    void finished();
    void cancelDownload();
    void installUpdate();
    void onRedirected(const QUrl& target);

protected:
    // While installing, closing the dialog stops the install as its button does.
    void closeEvent(QCloseEvent* event) override;

private:
    // Starts the install on a thread of its own; installFinished() follows.
    void ExtractDownload();
    void installFinished(const InstallResult& result);
    // What follows the end of the transfer: checks, rename, install.
    void completeDownload();
    QString archivePath() const;
    QStringList reservedNames() const;
    void dropReply();
    // Takes the reply's remaining bytes; false (and the reply aborted) when refused.
    bool takeData();
    void failDownload(const QString& reason);
    // True when the download was started again at a redirect target that Qt left to us.
    bool followLeftoverRedirect();
    void restartAt(const QUrl& target);
    void quitApplication();
    void startMainProgram();

    Ui::DownloaderForm* m_ui = nullptr;
    QString m_urlId;
    QElapsedTimer m_startTime;
    QDir m_downloadDir;
    QString m_fileName;
    QPointer<QNetworkReply> m_reply;
    QString m_userAgent;
    bool m_customInstallProcedures = false;
    bool m_mandatoryUpdate = false;
    QNetworkAccessManager* m_manager = nullptr;

    QUrl m_serviceUrl;
    QString m_expectedSha256;
    std::unique_ptr<PartialFile> m_partial;
    QString m_failure;  // why the current download is being given up
    int m_redirectsLeft = 0;
    bool m_cancelQuestionOpen = false;
    bool m_finishWaiting = false;  // the reply ended while the cancel question was open
    InstallJob* m_install = nullptr;  // while the archive is being installed
    // The folder's lock, from the start of a download to the end of its install: another
    // updater in the folder neither removes nor replaces the archive meanwhile.
    std::shared_ptr<InstallLock> m_lock;
};
