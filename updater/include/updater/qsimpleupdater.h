#pragma once
// The process-wide registry of update checks: one Updater per check URL; every call names
// its URL and is passed on to that URL's Updater.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class Updater;

class QSimpleUpdater : public QObject {
    Q_OBJECT

public:
    static QSimpleUpdater* sharedInstance();

    QString changelogForUrl(const QString& url);
    bool newerVersionKnown(const QString& url);
    Updater* updaterForUrl(const QString& url);

signals:
    void checkingFinished(const QString& url);
    void downloadFinished(const QString& url, const QString& filepath);

public slots:
    void checkForUpdates(const QString& url);
    void DownloadUpdates(const QString& url);
    void setModuleName(const QString& url, const QString& name);
    void setModuleVersion(const QString& url, const QString& version);
    void setNotifyOnUpdate(const QString& url, bool notify);
    void setNotifyOnFinish(const QString& url, bool notify);
    void setDownloaderEnabled(const QString& url, bool enabled);
    void setUserAgentString(const QString& url, const QString& agent);
    void setDownloadDir(const QString& url, const QString& dir);
    void setUseCustomInstallProcedures(const QString& url, bool custom);
    void setMandatoryUpdate(const QString& url, bool mandatory_update);

private:
    QSimpleUpdater();
    ~QSimpleUpdater() override;
    // The Updaters own dialogs and network managers, which must go while the application
    // object still exists.
    void releaseUpdaters();

    QStringList m_registeredUrls;
    QList<Updater*> m_registeredUpdaters;
};
