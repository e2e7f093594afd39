/*
 * Asks an update service whether a newer version exists and acts on the answer. checkForUpdates
 * sends an https GET with a deadline for the whole check and a limit on silence. Data is collected
 * up to a cap, and up to five redirects that Qt leaves alone are followed here. The finished body
 * is parsed on a worker thread, and the result comes back queued to answerRead. A serial number
 * ties each result to its request, so a replaced check's result is dropped. setUpdateAvailable
 * then opens a page, starts the Downloader or tells the user that nothing is new.
 */
#include "updater/updater.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "device/qt_messages.h"
#include "updater/download_texts.h"
#include "updater/downloader.h"
#include "updater/file_names.h"
#include "updater/transfer_limits.h"
#include "updater/url_rules.h"
#include "updater/version_rule.h"

namespace {

const QString kUpToDate = QStringLiteral("Up to date!");
// Redirects that Qt leaves to us (status codes it does not follow itself).
constexpr int kManualRedirects = 5;
// How much of the service's answer goes to the debug output.
constexpr int kLoggedHeadBytes = 200;

}  // namespace

// The downloader and the network manager have no parent and are deleted in the destructor; the
// timer belongs to this object.
Updater::Updater()
    : m_userAgent(
          QStringLiteral("%1/%2 (Qt; QSimpleUpdater)")
              .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())),
      m_moduleName(QCoreApplication::applicationName()),
      m_moduleVersion(QCoreApplication::applicationVersion()),
      m_checkDeadline(new QTimer(this)),
      m_downloader(new Downloader),
      m_manager(new QNetworkAccessManager)
{
    m_checkDeadline->setSingleShot(true);
    connect(m_checkDeadline, &QTimer::timeout, this, &Updater::checkTookTooLong);
    m_downloader->setUserAgentString(m_userAgent);
    connect(m_downloader, &Downloader::downloadFinished, this, &Updater::downloadFinished);
    connect(m_manager, &QNetworkAccessManager::finished, this, &Updater::onReply);
}

Updater::~Updater()
{
    // The reading thread captures this, so it is joined before the members go.
    joinReader();
    delete m_downloader;
    delete m_manager;
}

bool Updater::isNewerVersion(const QString& x, const QString& y) { return ::isNewerVersion(x, y); }

QString Updater::checkFailedText(const QString& reason)
{
    return QStringLiteral("The update check failed: ") + reason;
}

bool Updater::newerVersionKnown() const
{
    // Only a successful check counts: after a failed check this is false, whatever version an
    // earlier answer gave.
    return m_checkSucceeded && isNewerVersion(m_reply.latestVersion, m_moduleVersion);
}

void Updater::setUrl(const QString& url) { m_url = url; }
void Updater::setModuleName(const QString& name) { m_moduleName = name; }
void Updater::setModuleVersion(const QString& version) { m_moduleVersion = version; }
void Updater::setNotifyOnUpdate(bool notify) { m_notifyOnUpdate = notify; }
void Updater::setNotifyOnFinish(bool notify) { m_notifyOnFinish = notify; }
void Updater::setDownloaderEnabled(bool enabled) { m_downloaderEnabled = enabled; }
// A later answer that carries mandatory-update replaces this value. An answer without it keeps the
// value, because reading starts from a copy of these fields.
void Updater::setMandatoryUpdate(bool mandatory_update)
{
    m_reply.mandatoryUpdate = mandatory_update;
}

void Updater::setUserAgentString(const QString& agent)
{
    m_userAgent = agent;
    m_downloader->setUserAgentString(agent);
}

void Updater::setDownloadDir(const QString& dir) { m_downloader->setDownloadDir(dir); }

void Updater::setUseCustomInstallProcedures(bool custom)
{
    m_downloader->setUseCustomInstallProcedures(custom);
}

void Updater::setCheckTimeLimits(const CheckTimeLimits& limits) { m_limits = limits; }

void Updater::checkForUpdates()
{
    // The allowance is reset per check, not per request, so five redirects are allowed across the
    // whole chain.
    m_redirectsLeft = kManualRedirects;
    const QUrl target(m_url);
    if (!isHttpsUrl(target)) {
        finishWithNetworkError(QStringLiteral("not an https URL"));
        return;
    }
    // The deadline covers redirects too, because sendCheck does not restart it.
    m_checkDeadline->start(m_limits.wholeMs);
    sendCheck(target);
}

void Updater::checkTookTooLong()
{
    // With no check in flight, or a failure already recorded such as the size cap, the timeout has
    // nothing to add.
    if (!m_check || !m_checkFailure.isEmpty())
        return;  // the check has ended already
    m_checkFailure = checkTooLongText(m_limits.wholeMs);
    m_check->abort();  // onReply reports it
}

void Updater::sendCheck(const QUrl& target)
{
    if (QNetworkReply* replaced = m_check) {
        // A newer check replaces the one in flight; onReply ignores its end.
        m_check = nullptr;
        // The old reply is disconnected before the abort, so its readyRead no longer reaches this
        // object. The manager's finished still arrives, and onReply drops it because it is not
        // m_check.
        replaced->disconnect(this);
        replaced->abort();
    }
    m_checkBody.clear();
    m_checkFailure.clear();
    // The serial moves on with every request, so a result read for an earlier request is ignored
    // in answerRead.
    ++m_checkSerial;
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_limits.silenceMs);
    if (!m_userAgent.isEmpty())
        request.setRawHeader("User-Agent", m_userAgent.toUtf8());
    m_check = m_manager->get(request);
    // Qt inflates a compressed answer as it reads: the cap counts what comes out.
    connect(m_check, &QNetworkReply::readyRead, this, &Updater::readCheckReply);
}

void Updater::readCheckReply()
{
    if (m_check && sender() == m_check)
        takeCheckData(m_check);
}

bool Updater::takeCheckData(QNetworkReply* reply)
{
    if (!m_checkFailure.isEmpty())
        return false;
    // This reads at most one byte past the cap. With a cap of N and N−10 bytes held, up to 11
    // bytes are read, and reaching N+1 marks the answer as too large.
    m_checkBody += reply->read(kMaxCheckReplyBytes + 1 - m_checkBody.size());
    if (m_checkBody.size() <= kMaxCheckReplyBytes)
        return true;
    m_checkBody.clear();
    m_checkFailure = QStringLiteral("the service's answer is larger than %1.")
                         .arg(receivedSizeText(kMaxCheckReplyBytes));
    if (!reply->isFinished())
        reply->abort();  // finished() reports it
    return false;
}

void Updater::finishWithNetworkError(const QString& reason)
{
    qCDebug(log_updater) << "There was a network error" << reason;
    m_checkSucceeded = false;
    m_reply.changelog = checkFailedText(reason);
    setUpdateAvailable(false);
    emit checkingFinished(m_url);
}

void Updater::onReply(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_check)
        return;  // replaced by a newer check
    m_check = nullptr;
    qCDebug(log_updater) << "On reply";

    // Collects any bytes not yet read, and reports a cap or deadline failure that was recorded
    // earlier.
    if (!takeCheckData(reply)) {
        finishWithNetworkError(m_checkFailure);
        return;
    }
    const QUrl redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!redirect.isEmpty()) {
        qCDebug(log_updater) << "There was need to redirect";
        const QUrl target = resolvedRedirect(reply->url(), redirect);
        // With five allowed, redirects one to five are followed and the sixth is refused, as is
        // any target that is not https.
        if (!isHttpsUrl(target) || m_redirectsLeft <= 0) {
            finishWithNetworkError(QStringLiteral("redirect refused: ") + target.toString());
            return;
        }
        --m_redirectsLeft;
        sendCheck(target);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finishWithNetworkError(replyFailureText(*reply, m_limits.silenceMs));
        return;
    }

    // The body is moved out and the member cleared, so nothing carries over to the next check.
    QByteArray body = std::move(m_checkBody);
    m_checkBody.clear();
    qCDebug(log_updater) << "Response of" << body.size() << "bytes, beginning:" << body.left(kLoggedHeadBytes);
    readAnswer(std::move(body));
}

void Updater::joinReader()
{
    if (m_reader.joinable())
        m_reader.join();
}

void Updater::readAnswer(QByteArray body)
{
    joinReader();  // an earlier answer's reading, ended or about to
    // The thread receives copies of the serial, the body and the current reply fields. Because the
    // fields are the base, an answer without mandatory-update keeps the present value.
    m_reader = std::thread([this, serial = m_checkSerial, body = std::move(body),
                            fields = m_reply]() mutable {
        const ReplyReading reading = readUpdateReply(body, fields);
        // Queued: it runs on this object's thread, and not at all once this object is gone.
        QMetaObject::invokeMethod(
            this, [this, serial, reading, fields] { answerRead(serial, reading, fields); },
            Qt::QueuedConnection);
    });
}

void Updater::answerRead(quint64 serial, const ReplyReading& reading,
                         const UpdateReplyFields& fields)
{
    // If checkForUpdates runs again while an answer is still being parsed, the serial has grown
    // and the old result is dropped here.
    if (serial != m_checkSerial)
        return;  // a newer check has started
    // Fields are taken even on failure, so a partly read answer's members replace the stored ones.
    // m_checkSucceeded being false keeps newerVersionKnown false.
    m_reply = fields;
    if (!reading.ok()) {
        qCDebug(log_updater) << (reading.outcome == ReplyReading::Outcome::parseError
                                     ? "JSON parse error:"
                                     : "JSON type error:")
                             << reading.message;
        m_checkSucceeded = false;
        m_reply.changelog =
            checkFailedText(QStringLiteral("the service's answer could not be read."));
        emit checkingFinished(m_url);
        return;
    }
    m_checkSucceeded = true;
    if (!isNewerVersion(m_reply.latestVersion, m_moduleVersion))
        m_reply.changelog = kUpToDate;
    emit checkingFinished(m_url);
}

void Updater::DownloadUpdates()
{
    if (!m_checkSucceeded) {
        qCDebug(log_updater) << "No update check has succeeded; nothing to download";
        return;
    }
    // Availability is recomputed from the last successful answer. After an "up to date" answer,
    // the call takes the no-update path.
    setUpdateAvailable(newerVersionKnown());
}

void Updater::openInBrowser(const QString& url)
{
    const QUrl page(url);
    if (!isHttpsUrl(page)) {
        qCDebug(log_updater) << "Not opened, not an https URL:" << url;
        return;
    }
    QDesktopServices::openUrl(page);
}

void Updater::refuse(const QString& reason)
{
    qCWarning(log_updater) << reason;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Updater"),
                    QStringLiteral("<h3>The update cannot be downloaded</h3>"), QMessageBox::Close);
    box.setTextFormat(Qt::RichText);
    box.setInformativeText(reason);
    box.exec();
}

void Updater::setUpdateAvailable(bool available)
{
    m_updateAvailable = available;
    if (available && (m_notifyOnUpdate || m_notifyOnFinish)) {
        // An open-url in the answer wins over the download: the page is opened and nothing is
        // downloaded.
        if (!m_reply.openUrl.isEmpty()) {
            openInBrowser(m_reply.openUrl);
        } else if (m_downloaderEnabled) {
            const QUrl archive(m_reply.downloadUrl);
            // A refused archive address shows a warning box and returns before any downloader
            // setting is changed.
            if (!isOnServiceHost(archive, QUrl(m_url))) {
                refuse(
                    QStringLiteral(
                        "The archive's address %1 is not an https address on the update service.")
                        .arg(m_reply.downloadUrl));
                return;
            }
            // Every setting reaches the downloader before startDownload is called. The expected
            // digest is empty when the answer gave none.
            m_downloader->setUrlId(m_url);
            m_downloader->setServiceUrl(QUrl(m_url));
            m_downloader->setFileName(lastPathPart(m_reply.downloadUrl));
            m_downloader->setMandatoryUpdate(m_reply.mandatoryUpdate);
            m_downloader->setExpectedSha256(m_reply.sha256);
            m_downloader->startDownload(archive);
        } else {
            openInBrowser(m_reply.downloadUrl);
        }
    } else if (m_notifyOnFinish) {
        // Reached when nothing is available. This box appears only when notify-on-finish is set,
        // and it is also reached after a failed check.
        QMessageBox box;
        box.setTextFormat(Qt::RichText);
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Close);
        box.setInformativeText(QStringLiteral("No updates are available for the moment"));
        box.setText(
            QStringLiteral("<h3>Congratulations! You are running the latest version of %1</h3>")
                .arg(m_moduleName));
        box.exec();
    }
}
