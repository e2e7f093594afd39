// The GUI thread while the updater's window shows a changelog just under the 1 MiB the
// check accepts: its longest stall (the most time its event loop did not turn) from the
// window's start until the changelog is shown, painted and scrolled to its end. Run by hand
// with QT_QPA_PLATFORM=offscreen:
//
//   updater_changelog_bench [kib]
//
// kib (default 1024) is the size of the whole answer; the changelog fills it but for the
// other members. Two changelogs: one plain paragraph, and rich text of many short ones.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_archives.h"
#include "updater/qsimpleupdater.h"
#include "updater/updater_settings.h"
#include "updater/window.h"
#include "webservice/stand_in_service.h"
#include "webservice/test_pki.h"

namespace {

constexpr int kTickMs = 2;
// Room in the answer for the members beside the changelog.
constexpr int kOtherMembersBytes = 512;

// How long this thread has waited for a CPU while ready to run (Linux; 0 elsewhere): on a
// busy machine most of a stall is that wait, which no change to the window can shorten.
double thread_run_queue_ms()
{
    double waited_ns = 0;
    if (FILE* stats = std::fopen("/proc/thread-self/schedstat", "r")) {
        double on_cpu_ns = 0;
        if (std::fscanf(stats, "%lf %lf", &on_cpu_ns, &waited_ns) != 2)
            waited_ns = 0;
        std::fclose(stats);
    }
    return waited_ns / 1e6;
}

// How long the event loop went without turning, measured by a short repeating timer, and
// how much of the longest such time the thread spent waiting for a CPU.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double waited = thread_run_queue_ms();
            const qint64 stall = now - last_ns_ - kTickMs * 1000000LL;
            if (stall > longest_ns_) {
                longest_ns_ = stall;
                longest_waited_ms_ = waited - last_waited_ms_;
            }
            last_ns_ = now;
            last_waited_ms_ = waited;
        });
        clock_.start();
        timer_.start(kTickMs);
    }
    void reset()
    {
        longest_ns_ = 0;
        longest_waited_ms_ = 0;
        last_ns_ = clock_.nsecsElapsed();
        last_waited_ms_ = thread_run_queue_ms();
    }
    double longest_ms() const { return longest_ns_ / 1e6; }
    double longest_waited_ms() const { return longest_waited_ms_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    qint64 longest_ns_ = 0;
    double last_waited_ms_ = 0;
    double longest_waited_ms_ = 0;
};

void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::string plain_changelog(int size)
{
    const std::string words = "Fixed the map reader and the bag scan for the new client. ";
    std::string text;
    while (int(text.size()) < size)
        text += words;
    text.resize(size);
    return text;
}

std::string rich_changelog(int size)
{
    const std::string paragraph = "<p><b>1.0.2.4</b>: fixed the <i>map reader</i> and the bag scan.</p>";
    std::string text;
    while (int(text.size() + paragraph.size()) <= size)
        text += paragraph;
    return text;
}

void measure(const char* kind, const std::string& changelog, const webservice::TlsFiles& tls)
{
    webservice::StandInService service(tls, std::string());
    webservice::LatestVersionReply reply;
    reply.latest_version = "1.0.2.4";
    reply.changelog = changelog;
    reply.download_url = service.base_url() + "files/GameUpdate.zip";
    service.set_latest_version(reply);
    const QString checkUrl =
        QString::fromStdString(service.base_url()) + "korvath/get-last-version/";

    QSimpleUpdater* registry = QSimpleUpdater::sharedInstance();
    QSignalSpy checked(registry, &QSimpleUpdater::checkingFinished);
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    // The window's own handler runs between these two.
    qint64 handlerStartNs = 0;
    qint64 handlerEndNs = 0;
    QObject::connect(registry, &QSimpleUpdater::checkingFinished, &meter,
                     [&] { handlerStartNs = clock.nsecsElapsed(); });
    Window window(nullptr, checkUrl);
    QObject::connect(registry, &QSimpleUpdater::checkingFinished, &meter,
                     [&] { handlerEndNs = clock.nsecsElapsed(); });
    window.show();
    const double startMs = clock.nsecsElapsed() / 1e6;
    meter.reset();
    if (!checked.wait(60000)) {
        std::printf("bench %s: the check did not end\n", kind);
        std::exit(1);
    }
    const double shownMs = handlerEndNs / 1e6;
    const double handlerMs = (handlerEndNs - handlerStartNs) / 1e6;
    run_for(300);
    auto* text = window.findChild<QTextBrowser*>("changelogText");
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    run_for(300);
    std::printf(
        "bench %s changelog of %zu bytes: longest GUI-thread stall %.1f ms (%.1f ms of it "
        "waiting for a CPU) after the window's start (%.1f ms); the window took %.1f ms to show "
        "the changelog, %.1f ms after its start; %d characters in the view\n",
        kind, changelog.size(), meter.longest_ms(), meter.longest_waited_ms(), startMs, handlerMs,
        shownMs,
        int(text->toPlainText().size()));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion("1.0");
    QApplication::setApplicationName("Galewick");
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    const int answerBytes = (argc > 1 ? std::atoi(argv[1]) : 1024) * 1024;

    QTemporaryDir work;
    const webservice::TlsFiles tls = webservice::make_test_tls(work.path().toStdString());
    test_archives::writeTree(work.path(),
                             {{"settings/settings.ini",
                               "[version]\nversion=1.0.2.3\n[network]\nca_file=" +
                                   QByteArray::fromStdString(tls.ca_cert_file) + "\n"}});
    QDir::setCurrent(work.path());
    trustConfiguredAuthorities();

    const int changelogBytes = answerBytes - kOtherMembersBytes;
    // The window's first start and a short changelog, for comparison.
    measure("short", rich_changelog(1024), tls);
    measure("plain", plain_changelog(changelogBytes), tls);
    measure("rich", rich_changelog(changelogBytes), tls);
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
