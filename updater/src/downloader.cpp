/*
 * A dialog that downloads the update archive from the update service and then installs it. A
 * request follows only redirects that stay on the service's host. The received bytes go into a
 * partial file that is committed as the archive only after the length, emptiness and optional
 * SHA-256 checks pass; an InstallJob then installs it. An InstallLock on the download folder is
 * taken when a download starts. It is handed to the install job, or released on a failure, a
 * cancel or a custom install. m_reply is the one reply in use. A cancel question that is open when
 * the reply ends puts off the finish until it is answered, through m_finishWaiting.
 */
#include "resources.h"
#include "updater/downloader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

#include "device/qt_messages.h"
#include "ui_downloader.h"
#include "updater/archive_install.h"
#include "updater/download_texts.h"
#include "updater/file_names.h"
#include "updater/install_job.h"
#include "updater/install_lock.h"
#include "updater/main_program.h"
#include "updater/partial_file.h"
#include "updater/seven_zip.h"
#include "updater/transfer_limits.h"
#include "updater/updater_settings.h"
#include "updater/url_rules.h"

namespace {

// An earlier download's leftover file with this suffix is removed when a download starts and after
// a failure.
const QString kPartialSuffix = QStringLiteral(".part");
// Redirects that Qt leaves to us (status codes it does not follow itself).
constexpr int kManualRedirects = 5;

bool isSuccessStatus(const QNetworkReply* reply)
{
    // A reply without an HTTP status reads as 0 here, so it is not a success.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

}  // namespace

Downloader::Downloader(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::DownloaderForm),
      m_downloadDir(QDir::currentPath()),
      m_manager(new QNetworkAccessManager)
{
    loadUpdaterResources();
    m_ui->setupUi(this);
    setWindowIcon(QIcon());
    // No close button: the dialog is left through its own button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    connect(m_ui->stopButton, &QPushButton::clicked, this, &Downloader::cancelDownload);
    setFixedSize(minimumSizeHint());
}

Downloader::~Downloader()
{
    // The install is ended first, while the dialog and its lock are still whole; the reply is then
    // cut off from this object so that nothing it emits while the manager deletes it reaches a
    // half-destroyed dialog.
    delete m_install;  // stops the install and waits for it to be undone
    if (m_reply)
        m_reply->disconnect(this);
    m_partial.reset();
    delete m_ui;
    delete m_manager;  // and the replies it made
}

void Downloader::setUrlId(const QString& url) { m_urlId = url; }
void Downloader::setUserAgentString(const QString& agent) { m_userAgent = agent; }
void Downloader::setUseCustomInstallProcedures(bool custom) { m_customInstallProcedures = custom; }
void Downloader::setMandatoryUpdate(bool mandatory_update) { m_mandatoryUpdate = mandatory_update; }
void Downloader::setServiceUrl(const QUrl& service) { m_serviceUrl = service; }
// Stored in lower case so that the comparison in completeDownload accepts a digest given in either
// case.
void Downloader::setExpectedSha256(const QString& digest) { m_expectedSha256 = digest.toLower(); }

void Downloader::setFileName(const QString& file)
{
    // reservedNames() lists the file names of the main program, this updater and 7z.
    m_fileName = archiveFileName(file, reservedNames());
}

void Downloader::setDownloadDir(const QString& dir)
{
    if (dir != m_downloadDir.absolutePath())
        m_downloadDir.setPath(dir);
}

QStringList Downloader::reservedNames() const
{
    return {mainProgramName(), QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
            QFileInfo(sevenZipPath()).fileName()};
}

QString Downloader::archivePath() const { return m_downloadDir.filePath(m_fileName); }

void Downloader::startDownload(const QUrl& url)
{
    // While an install runs, the download it came from must not be replaced.
    if (m_install) {
        qCDebug(log_updater) << "An update is being installed; no new download";
        return;
    }
    m_ui->progressBar->setRange(0, 100);
    m_ui->progressBar->setValue(0);
    m_ui->stopButton->setText(QStringLiteral("Stop"));
    m_ui->downloadLabel->setText(QStringLiteral("Downloading updates"));
    m_ui->timeLabel->setText(timeRemainingLabel(QStringLiteral("unknown")));

    m_redirectsLeft = kManualRedirects;
    m_finishWaiting = false;
    // The first URL downloaded becomes the service URL when none was set, so redirects are then
    // held to that URL's host.
    if (m_serviceUrl.isEmpty())
        m_serviceUrl = url;
    m_startTime.start();
    if (!m_downloadDir.exists())
        m_downloadDir.mkpath(QStringLiteral("."));
    // The lock is taken once and kept through restarts and redirects. On failure m_failure is
    // cleared first, because failDownload keeps only the first reason and a stale one would hide
    // the lock's.
    if (!m_lock)
        m_lock = std::make_shared<InstallLock>(m_downloadDir.absolutePath());
    if (!m_lock->locked()) {
        const QString problem = m_lock->problem();
        m_lock.reset();
        m_failure.clear();
        failDownload(problem);
        showNormal();
        return;
    }
    // Leftovers of an earlier download are removed so that a new file is started, not added to.
    QFile::remove(archivePath());
    QFile::remove(archivePath() + kPartialSuffix);
    restartAt(url);
    showNormal();
}

void Downloader::restartAt(const QUrl& url)
{
    // Every restart, a followed redirect included, drops the old reply and partial file and starts
    // the file afresh.
    dropReply();
    m_partial.reset();
    m_failure.clear();
    // A refused URL leaves m_reply empty after dropReply, so failDownload reports at once and
    // releases the lock.
    if (!isOnServiceHost(url, m_serviceUrl)) {
        failDownload(QStringLiteral("%1 is not an https address on the update service.")
                         .arg(url.toString()));
        return;
    }
    QNetworkRequest request(url);
    // Each redirect is checked against the service before it is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    if (!m_userAgent.isEmpty())
        request.setRawHeader("User-Agent", m_userAgent.toUtf8());
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Downloader::metaDataChanged);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &Downloader::updateProgress);
    // Qt holds progress reports back; the bytes go to the file as they come.
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { saveFile(0, 0); });
    connect(m_reply, &QNetworkReply::finished, this, &Downloader::finished);
    connect(m_reply, &QNetworkReply::redirected, this, &Downloader::onRedirected);
}

void Downloader::dropReply()
{
    if (!m_reply)
        return;
    // Disconnected before the abort so that the aborted reply's finished signal does not reach
    // finished(); deleteLater is used because this may run inside one of that reply's own signals.
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}

void Downloader::onRedirected(const QUrl& target)
{
    // With the user-verified policy, Qt follows a redirect only once redirectAllowed is emitted; a
    // refusal aborts the reply through failDownload instead.
    const QUrl next = resolvedRedirect(m_reply->url(), target);
    if (isOnServiceHost(next, m_serviceUrl))
        emit m_reply->redirectAllowed();
    else
        failDownload(QStringLiteral("The download was sent away from the update service, to %1.")
                         .arg(next.toString()));
}

// Handles redirect replies that Qt did not follow itself. It returns true only when a restart was
// made; a refusal also returns false, after failDownload has set the reason. At most
// kManualRedirects are followed for each startDownload.
bool Downloader::followLeftoverRedirect()
{
    const QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        return false;
    const QUrl next = resolvedRedirect(m_reply->url(), target);
    if (m_redirectsLeft <= 0 || !isOnServiceHost(next, m_serviceUrl)) {
        failDownload(QStringLiteral("The redirect to %1 was refused.").arg(next.toString()));
        return false;
    }
    --m_redirectsLeft;
    restartAt(next);
    return true;
}

// The name from Content-Disposition replaces the file name only while no bytes have been written,
// since the partial file is made at the first bytes under the old name.
void Downloader::metaDataChanged()
{
    const QByteArray disposition = m_reply->rawHeader("Content-Disposition");
    if (disposition.isEmpty())
        return;
    const QString name = archiveFileName(contentDispositionFileName(disposition), reservedNames());
    if (name == m_fileName)
        return;
    if (m_partial) {
        qCDebug(log_updater) << "Content-Disposition after the first bytes ignored:" << disposition;
        return;
    }
    m_fileName = name;
    QFile::remove(archivePath());
    QFile::remove(archivePath() + kPartialSuffix);
}

void Downloader::updateProgress(qint64 received, qint64 total)
{
    // The bodies of error and redirect replies do not move the progress bar or reach the file.
    if (!isSuccessStatus(m_reply))
        return;
    if (total > 0) {
        m_ui->progressBar->setRange(0, 100);
        // Example: 250 of 1000 bytes gives 25; the product is taken in 64 bits before the
        // division.
        m_ui->progressBar->setValue(static_cast<int>(received * 100 / total));
        calculateSizes(received, total);
        calculateTimeRemaining(received, total);
    } else {
        // A range of 0 to 0 turns the bar into a busy indicator when the total is not known.
        m_ui->progressBar->setRange(0, 0);
        m_ui->progressBar->setValue(-1);
        m_ui->downloadLabel->setText(QStringLiteral("Downloading Updates..."));
        m_ui->timeLabel->setText(QStringLiteral("Time Remaining: Unknown"));
    }
    saveFile(received, total);
}

void Downloader::calculateSizes(qint64 received, qint64 total)
{
    m_ui->downloadLabel->setText(downloadingText(received, total));
}

void Downloader::calculateTimeRemaining(qint64 received, qint64 total)
{
    // Whole seconds are used, so during the first second no estimate is shown and the label keeps
    // its earlier text.
    const auto seconds = remainingSeconds(received, total, m_startTime.elapsed() / 1000);
    if (seconds)
        m_ui->timeLabel->setText(timeRemainingLabel(remainingTimeText(*seconds)));
}

void Downloader::saveFile(qint64, qint64)
{
    // A leftover redirect is checked first so that a redirect reply's body is never written into
    // the archive.
    if (!followLeftoverRedirect())
        takeData();
}

bool Downloader::takeData()
{
    // Returns false only when writing failed. It does nothing for a closed reply, a status other
    // than 2xx, or once a failure is recorded.
    if (!m_reply->isOpen() || !isSuccessStatus(m_reply) || !m_failure.isEmpty())
        return true;
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return true;
    if (!m_partial)
        m_partial = std::make_unique<PartialFile>(archivePath());
    if (m_partial->append(data))
        return true;
    failDownload(m_partial->error());
    return false;
}

void Downloader::failDownload(const QString& reason)
{
    // Keeps the first reason given. While the reply still runs it only aborts it, and
    // completeDownload, reached from finished(), reports the reason; otherwise the lock is
    // released and the reason shown.
    if (m_failure.isEmpty())
        m_failure = reason;
    if (m_reply && !m_reply->isFinished()) {
        m_reply->abort();  // finished() reports it
        return;
    }
    m_lock.reset();
    qCWarning(log_updater) << "Download failed:" << m_failure;
    m_ui->timeLabel->setText(QStringLiteral("Download failed: ") + m_failure);
}

void Downloader::finished()
{
    // Ignores replies that have been replaced by a restart or a redirect.
    if (sender() != m_reply)
        return;
    if (m_cancelQuestionOpen) {
        // Decided once the user has answered.
        m_finishWaiting = true;
        return;
    }
    completeDownload();
}

// Checks the ended reply in order and keeps the first failure: reply error, then length,
// emptiness, digest and commit. Example: a Content-Length of 1000 with 900 bytes written fails as
// "900 of 1000 bytes". Except after a followed redirect, the reply and partial file are dropped
// whatever the outcome.
void Downloader::completeDownload()
{
    QNetworkReply* reply = m_reply;
    if (reply->error() == QNetworkReply::NoError && m_failure.isEmpty()) {
        if (followLeftoverRedirect())
            return;
        takeData();
    }
    if (m_failure.isEmpty() && reply->error() != QNetworkReply::NoError)
        m_failure = replyFailureText(*reply);
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 written = m_partial ? m_partial->size() : 0;
    if (m_failure.isEmpty() && announced.isValid() && announced.toLongLong() != written)
        m_failure = QStringLiteral("The download is incomplete: %1 of %2 bytes.")
                        .arg(written)
                        .arg(announced.toLongLong());
    if (m_failure.isEmpty() && written == 0)
        m_failure = QStringLiteral("The download is empty.");
    // m_partial exists here because the check for zero bytes written has already passed.
    if (m_failure.isEmpty() && !m_expectedSha256.isEmpty() &&
        m_partial->sha256Hex() != m_expectedSha256.toLatin1())
        m_failure = QStringLiteral("The archive does not match its SHA-256 digest.");
    if (m_failure.isEmpty() && !m_partial->commit())
        m_failure = m_partial->error();
    m_partial.reset();
    dropReply();
    if (!m_failure.isEmpty()) {
        QFile::remove(archivePath() + kPartialSuffix);
        failDownload(m_failure);
        return;
    }

    emit downloadFinished(m_urlId, archivePath());
    // A custom install leaves no job, so the dialog is hidden; with a job it stays open to show
    // the install.
    installUpdate();
    if (!m_install)
        hide();
}

// Stops a running install; with no reply, leaves the dialog, quitting first for a mandatory
// update; during a download, asks first. The question is modal, so the reply may end while it is
// open; finished() then waits through m_finishWaiting.
void Downloader::cancelDownload()
{
    if (m_install) {
        // installFinished() closes the dialog once the install has stopped.
        m_install->stop();
        return;
    }
    if (!m_reply) {
        if (m_mandatoryUpdate)
            quitApplication();
        hide();
        return;
    }
    m_cancelQuestionOpen = true;
    const QString text =
        m_mandatoryUpdate
            ? QStringLiteral("Are you sure you want to cancel the download? This is a mandatory "
                             "update, exiting now will close the application")
            : QStringLiteral("Are you sure you want to cancel the download?");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Updater"), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    const bool cancel = box.exec() == QMessageBox::Yes;
    m_cancelQuestionOpen = false;

    if (!cancel) {
        // On "No", a finish that arrived during the question is handled now.
        if (m_finishWaiting) {
            m_finishWaiting = false;
            completeDownload();
        }
        return;
    }
    hide();
    m_finishWaiting = false;
    m_failure = QStringLiteral("The download was cancelled.");
    // A reply still running is aborted, and its finished signal brings completeDownload, which
    // reports the cancel reason, removes the partial file and releases the lock.
    if (m_reply && !m_reply->isFinished()) {
        m_reply->abort();
    } else {
        // It ended while the question was open: nothing of it is kept.
        m_partial.reset();
        dropReply();
        QFile::remove(archivePath() + kPartialSuffix);
        m_lock.reset();
    }
    if (m_mandatoryUpdate)
        quitApplication();
}

void Downloader::installUpdate()
{
    if (m_customInstallProcedures) {
        // The archive is left where it is and the lock released.
        m_lock.reset();  // the caller installs it
        return;
    }
    m_ui->stopButton->setText(QStringLiteral("Close"));
    m_ui->downloadLabel->setText(QStringLiteral("Download complete!"));
    m_ui->timeLabel->setText(QStringLiteral("The installer will open separately..."));
    ExtractDownload();
}

void Downloader::ExtractDownload()
{
    // The lock moves into the job, so the dialog holds none while it runs.
    m_install = new InstallJob(sevenZipPath(), archivePath(), m_downloadDir.absolutePath(), this,
                               {}, std::exchange(m_lock, nullptr));
    connect(m_install, &InstallJob::finished, this, &Downloader::installFinished);
    m_install->start();
}

void Downloader::installFinished(const InstallResult& result)
{
    // deleteLater because the job is the one emitting this signal.
    m_install->deleteLater();
    m_install = nullptr;
    if (result.cancelled) {
        hide();
        if (m_mandatoryUpdate)
            quitApplication();
        return;
    }
    // On a failure the downloaded archive is not removed, as the message says.
    if (!result.ok) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Updater"),
                        QStringLiteral("<h3>Update failed</h3>"), QMessageBox::Close);
        box.setTextFormat(Qt::RichText);
        box.setInformativeText(
            result.error +
            QStringLiteral(" Nothing was changed; the archive is kept as %1.").arg(m_fileName));
        box.exec();
        hide();
        return;
    }
    QFile::remove(archivePath());

    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.setInformativeText(QStringLiteral("Click \"OK\" to quit updater"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<h3>Update succesful</h3>"));
    // Only "OK" starts the main program and quits; "Cancel" just hides the dialog.
    if (box.exec() != QMessageBox::Ok) {
        hide();
        return;
    }
    startMainProgram();
    quitApplication();
}

void Downloader::closeEvent(QCloseEvent* event)
{
    if (!m_install) {
        QWidget::closeEvent(event);
        return;
    }
    // While an install runs, closing the window becomes a stop request, and installFinished hides
    // the dialog once the stop is done.
    event->ignore();
    cancelDownload();
}

void Downloader::startMainProgram()
{
    const QString name = mainProgramName();
    // When no program name is configured, nothing is started and nothing is shown.
    if (name.isEmpty())
        return;
    const StartResult result = ::startMainProgram(name, m_downloadDir.absolutePath());
    if (result.started)
        return;
    qCWarning(log_updater) << "Main program not started:" << result.error;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Updater"),
                    QStringLiteral("<h3>The program could not be started</h3>"),
                    QMessageBox::Close);
    box.setTextFormat(Qt::RichText);
    box.setInformativeText(result.error);
    box.exec();
}

void Downloader::quitApplication() { QCoreApplication::quit(); }
