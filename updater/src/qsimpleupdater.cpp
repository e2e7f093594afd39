/*
 * Keeps one Updater per URL in a process-wide instance and forwards each per-URL setting or action
 * to it. The Updater is made on the first use of its URL. The two lists stay in step: the index of
 * a URL in one list finds its Updater at the same index in the other. Each Updater's finished
 * signals are relayed as the instance's own.
 */
#include "updater/qsimpleupdater.h"

#include <QCoreApplication>

#include "updater/updater.h"

QSimpleUpdater* QSimpleUpdater::sharedInstance()
{
    static QSimpleUpdater instance;
    return &instance;
}

QSimpleUpdater::QSimpleUpdater()
{
    // If an application exists when the instance is first made, the updaters are deleted as the
    // application is about to quit, before the static instance is destroyed at exit.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QSimpleUpdater::releaseUpdaters);
}

QSimpleUpdater::~QSimpleUpdater()
{
    m_registeredUrls.clear();
    // Updaters still registered at static destruction are only scheduled for deletion, not deleted
    // directly.
    for (Updater* updater : qAsConst(m_registeredUpdaters))
        updater->deleteLater();
    m_registeredUpdaters.clear();
}

void QSimpleUpdater::releaseUpdaters()
{
    m_registeredUrls.clear();
    qDeleteAll(m_registeredUpdaters);
    m_registeredUpdaters.clear();
}

Updater* QSimpleUpdater::updaterForUrl(const QString& url)
{
    // Lookup is an exact string match, so two spellings of one address get two separate Updaters.
    const int index = m_registeredUrls.indexOf(url);
    if (index >= 0)
        return m_registeredUpdaters.at(index);
    auto* updater = new Updater;
    updater->setUrl(url);
    m_registeredUrls.append(url);
    m_registeredUpdaters.append(updater);
    connect(updater, &Updater::checkingFinished, this, &QSimpleUpdater::checkingFinished);
    connect(updater, &Updater::downloadFinished, this, &QSimpleUpdater::downloadFinished);
    return updater;
}

// Every query or setter, even a read such as this one, makes a new Updater when the URL has not
// been seen.
QString QSimpleUpdater::changelogForUrl(const QString& url)
{
    return updaterForUrl(url)->changelog();
}

bool QSimpleUpdater::newerVersionKnown(const QString& url)
{
    return updaterForUrl(url)->newerVersionKnown();
}

void QSimpleUpdater::checkForUpdates(const QString& url) { updaterForUrl(url)->checkForUpdates(); }

void QSimpleUpdater::DownloadUpdates(const QString& url) { updaterForUrl(url)->DownloadUpdates(); }

void QSimpleUpdater::setModuleName(const QString& url, const QString& name)
{
    updaterForUrl(url)->setModuleName(name);
}

void QSimpleUpdater::setModuleVersion(const QString& url, const QString& version)
{
    updaterForUrl(url)->setModuleVersion(version);
}

void QSimpleUpdater::setNotifyOnUpdate(const QString& url, bool notify)
{
    updaterForUrl(url)->setNotifyOnUpdate(notify);
}

void QSimpleUpdater::setNotifyOnFinish(const QString& url, bool notify)
{
    updaterForUrl(url)->setNotifyOnFinish(notify);
}

void QSimpleUpdater::setDownloaderEnabled(const QString& url, bool enabled)
{
    updaterForUrl(url)->setDownloaderEnabled(enabled);
}

void QSimpleUpdater::setUserAgentString(const QString& url, const QString& agent)
{
    updaterForUrl(url)->setUserAgentString(agent);
}

void QSimpleUpdater::setDownloadDir(const QString& url, const QString& dir)
{
    updaterForUrl(url)->setDownloadDir(dir);
}

void QSimpleUpdater::setUseCustomInstallProcedures(const QString& url, bool custom)
{
    updaterForUrl(url)->setUseCustomInstallProcedures(custom);
}

void QSimpleUpdater::setMandatoryUpdate(const QString& url, bool mandatory_update)
{
    updaterForUrl(url)->setMandatoryUpdate(mandatory_update);
}
