/*
 * Main window that checks one URL through the shared QSimpleUpdater instance and shows the
 * changelog. The check starts in the constructor. The download button stays disabled until a
 * finished check for this window's URL reports a newer version.
 */
#include "changelog_view.h"
#include "resources.h"
#include "updater/window.h"

#include <QCoreApplication>

#include "ui_window.h"
#include "updater/qsimpleupdater.h"

Window::Window(QWidget* parent, const QString& checkUrl)
    : QMainWindow(parent),
      m_ui(new Ui::WindowForm),
      m_updater(QSimpleUpdater::sharedInstance()),
      m_checkUrl(checkUrl)
{
    loadUpdaterResources();
    m_ui->setupUi(this);
    setWindowTitle(QCoreApplication::applicationName());
    // Connected before the constructor starts the check, so a finish reported during that call
    // still reaches updateChangelog.
    connect(m_updater, &QSimpleUpdater::checkingFinished, this, &Window::updateChangelog);
    connect(m_ui->checkButton, &QPushButton::clicked, this, &Window::DownloadUpdates);
    setMinimumSize(minimumSizeHint());
    resize(minimumSizeHint());
    checkForUpdates();
}

Window::~Window() { delete m_ui; }

void Window::checkForUpdates()
{
    // Nothing can be downloaded until the check has named a newer version.
    m_ui->checkButton->setEnabled(false);
    // The installed version is read anew from settings for each check.
    m_updater->setModuleVersion(m_checkUrl, installedVersion());
    m_updater->checkForUpdates(m_checkUrl);
}

void Window::DownloadUpdates() { m_updater->DownloadUpdates(m_checkUrl); }

void Window::updateChangelog(const QString& url)
{
    // The updater is shared, so finishes for other URLs are ignored here.
    if (url != m_checkUrl)
        return;
    const QString changelog = m_updater->changelogForUrl(url);
    m_ui->checkButton->setEnabled(m_updater->newerVersionKnown(url));
    showChangelog(*m_ui->changelogText, changelog);
}
