#pragma once
// One update-check URL: sends the check, keeps what the service answered, compares
// versions and, when asked, opens the offered page or starts the download.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <thread>

#include "updater/transfer_limits.h"
#include "updater/update_reply.h"

class Downloader;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class Updater : public QObject {
    Q_OBJECT

public:
    Updater();
    ~Updater() override;

    QString url() const { return m_url; }
    QString openUrl() const { return m_reply.openUrl; }
    QString changelog() const { return m_reply.changelog; }
    QString currentChangelog() const { return m_reply.changelog; }
    QString downloadUrl() const { return m_reply.downloadUrl; }
    QString latestVersion() const { return m_reply.latestVersion; }
    QString expectedSha256() const { return m_reply.sha256; }
    QString moduleName() const { return m_moduleName; }
    QString moduleVersion() const { return m_moduleVersion; }
    QString userAgentString() const { return m_userAgent; }
    bool mandatoryUpdate() const { return m_reply.mandatoryUpdate; }
    bool notifyOnUpdate() const { return m_notifyOnUpdate; }
    bool notifyOnFinish() const { return m_notifyOnFinish; }
    bool updateAvailable() const { return m_updateAvailable; }
    bool downloaderEnabled() const { return m_downloaderEnabled; }
    // False until a reply has been read in full; a failed check offers nothing.
    bool checkSucceeded() const { return m_checkSucceeded; }
    // The last check succeeded and named a version newer than the installed one.
    bool newerVersionKnown() const;
    Downloader* downloader() const { return m_downloader; }

    static bool isNewerVersion(const QString& x, const QString& y);

    // What the changelog shows when the check failed, for `reason`.
    static QString checkFailedText(const QString& reason);

signals:
    void checkingFinished(const QString& url);
    void downloadFinished(const QString& url, const QString& filepath);

public slots:
    void checkForUpdates();
    void DownloadUpdates();
    void setUrl(const QString& url);
    void setModuleName(const QString& name);
    void setModuleVersion(const QString& version);
    void setNotifyOnUpdate(bool notify);
    void setNotifyOnFinish(bool notify);
    void setDownloaderEnabled(bool enabled);
    void setMandatoryUpdate(bool mandatory_update);
    void setUserAgentString(const QString& agent);
    void setDownloadDir(const QString& dir);
    void setUseCustomInstallProcedures(bool custom);
    // For the checks that start after it.
    void setCheckTimeLimits(const CheckTimeLimits& limits);

private slots:
    void onReply(QNetworkReply* reply);
    void readCheckReply();
    void checkTookTooLong();
    void setUpdateAvailable(bool available);

private:
    void sendCheck(const QUrl& target);
    // Takes what the check's reply holds so far; false (and the reply aborted) past the cap.
    bool takeCheckData(QNetworkReply* reply);
    void finishWithNetworkError(const QString& reason);
    // Reads the answer on a thread of its own: a large one would hold the window up.
    void readAnswer(QByteArray body);
    void answerRead(quint64 serial, const ReplyReading& reading, const UpdateReplyFields& fields);
    void joinReader();
    void openInBrowser(const QString& url);
    void refuse(const QString& reason);

    QString m_url;
    QString m_userAgent;
    bool m_notifyOnUpdate = true;
    bool m_notifyOnFinish = false;
    bool m_updateAvailable = false;
    bool m_downloaderEnabled = true;
    bool m_checkSucceeded = false;
    UpdateReplyFields m_reply;
    QString m_moduleName;
    QString m_moduleVersion;
    int m_redirectsLeft = 0;
    CheckTimeLimits m_limits;
    QTimer* m_checkDeadline = nullptr;  // runs over the whole check, redirects included
    QPointer<QNetworkReply> m_check;  // the check's reply in flight
    quint64 m_checkSerial = 0;  // of the last request sent; an older answer read is dropped
    std::thread m_reader;  // reads the last answer; ends by itself, the answer is capped
    QByteArray m_checkBody;
    QString m_checkFailure;  // why the check in flight is being given up
    Downloader* m_downloader = nullptr;
    QNetworkAccessManager* m_manager = nullptr;
};
