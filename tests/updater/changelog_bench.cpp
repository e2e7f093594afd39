// The GUI thread while the updater's window shows a changelog just under the 1 MiB the
// check accepts: its longest stall (the most time its event loop did not turn) from the
// window's start until the changelog is shown, painted and scrolled to its end. Run by hand
// with QT_QPA_PLATFORM=offscreen:
//
//   updater_changelog_bench [kib]
//
// kib (default 1024) is the size of the whole answer; the changelog fills it but for the
// other members. Two changelogs: one plain paragraph, and rich text of many short ones.
// Then short hostile markup, whose cost is in its layout, not its size: tables nested 18
// and 500 levels deep, and lists and blocks nested 500 levels deep.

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
#include "test_support/stall_meter.h"
#include "updater/qsimpleupdater.h"
#include "updater/updater_settings.h"
#include "updater/window.h"
#include "webservice/stand_in_service.h"
#include "webservice/test_pki.h"

namespace {

using test_support::run_for;
using test_support::StallMeter;
using test_support::thread_run_queue_ms;

// Room in the answer for the members beside the changelog.
constexpr int kOtherMembersBytes = 512;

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

// Each level opens before the text and closes after it, as a hostile answer would nest.
std::string nested(const std::string& open, const std::string& close, int levels)
{
    std::string text;
    for (int level = 0; level < levels; ++level)
        text += open;
    text += "deep";
    for (int level = 0; level < levels; ++level)
        text += close;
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
    std::fflush(stdout);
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
    measure("tables nested 18 levels,", nested("<table><tr><td>", "</td></tr></table>", 18), tls);
    measure("tables nested 500 levels,", nested("<table><tr><td>", "</td></tr></table>", 500), tls);
    measure("lists nested 500 levels,", nested("<ul><li>", "</li></ul>", 500), tls);
    measure("blocks nested 500 levels,", nested("<div><p>", "</p></div>", 500), tls);
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
