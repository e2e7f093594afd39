// The updater's window driven as a user would: clicks, and message boxes answered by a
// timer, against the stand-in service over TLS on 127.0.0.1, with a release archive made
// by the real 7z at test time and installed with it. Each case runs in its own process,
// since the successful ones end by quitting the application.

#include <QtTest>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

#include <deque>
#include <functional>
#include <memory>

#include "test_archives.h"
#include "test_support/fake_program.h"
#include "test_support/timing.h"
#include "updater/qsimpleupdater.h"
#include "updater/transfer_limits.h"
#include "updater/updater.h"
#include "updater/updater_settings.h"
#include "updater/window.h"
#include "webservice/stand_in_service.h"
#include "webservice/test_pki.h"

using namespace test_archives;
using webservice::Reply;

namespace {

const QString kArchivePath = "/files/GameUpdate.zip";
// Beyond a check's own time limit, for a busy machine: only a check that hangs reaches it.
constexpr int kCheckHangMarginMs = 15000;

// Each byte takes the low eight bits of a fresh random word, so the bytes differ from run to run
// and hardly compress. They serve as the release's map data and as a corrupt archive of the same
// size.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->generate());
    return bytes;
}

// Gives the digest as lowercase hex text, 64 characters for SHA-256, in the form the offer's
// sha256 field carries.
QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Answers the application's message boxes in turn and remembers every box shown. A box
// with no answer waiting is closed after a while and counted as unexpected.
class BoxAnswerer : public QObject {
public:
    // A box's main and informative text, as read on the first poll that finds the box.
    struct Seen {
        QString text;
        QString informative;
    };

    // The timer keeps firing while a box runs its own modal loop, so boxes opened from inside a
    // click are still answered. QTest::mouseClick therefore returns only after the box is closed.
    BoxAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        m_timer.start(10);
    }

    // `delayMs`: how long the box stays open before it is answered; `ready`: what must
    // hold before it is answered.
    void answer(QMessageBox::StandardButton button, int delayMs = 0,
                std::function<bool()> ready = nullptr)
    {
        // Answers are used first in, first out. Each box shown takes the one at the front, so
        // queue them in the order the boxes will appear.
        m_answers.push_back({button, delayMs, std::move(ready)});
    }

    // One entry per box, in the order shown. `unexpected` counts boxes closed with no answer
    // queued, and boxes whose queued answer named a button they lack.
    std::vector<Seen> seen;
    int unexpected = 0;

private:
    struct Answer {
        QMessageBox::StandardButton button;
        int delayMs;
        std::function<bool()> ready;
    };

    // Marks are stored as properties on the box itself. "seen" keeps a box from being recorded
    // twice across ticks, and "answered" keeps a closing box from taking a second answer. m_shown
    // restarts only when a new box is first recorded.
    void poll()
    {
        // Only a message box that is the active modal widget counts. Any other modal widget casts
        // to null and is left alone.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered").toBool())
            return;
        if (!box->property("seen").toBool()) {
            box->setProperty("seen", true);
            seen.push_back({box->text(), box->informativeText()});
            m_shown.start();
        }
        // With nothing queued, the box is rejected after 3000 ms and counted. A test that expects
        // no box still finds it in `seen`.
        if (m_answers.empty()) {
            if (m_shown.elapsed() > 3000) {
                ++unexpected;
                box->setProperty("answered", true);
                box->reject();
            }
            return;
        }
        // The front answer waits until both its delay and its `ready` condition hold. For example,
        // with delayMs 500 the box stays open for about fifty 10 ms polls before it is clicked.
        if (m_shown.elapsed() < m_answers.front().delayMs ||
            (m_answers.front().ready && !m_answers.front().ready()))
            return;
        // The box is marked before the click, because the click may start more work in nested
        // event loops while this box is still closing.
        box->setProperty("answered", true);
        QAbstractButton* button = box->button(m_answers.front().button);
        // The answer is used up even when the box lacks its button, so the next box takes the next
        // answer.
        m_answers.pop_front();
        if (!button) {
            // Not the box the test waits for: left open, it would hold the test until ctest
            // kills it, with none of its output shown.
            ++unexpected;
            box->reject();
            QFAIL(qPrintable("the box \"" + box->text() + "\" has not the answer's button"));
        }
        // Clicking the standard button ends the box's exec with that button's role, just as a
        // user's click would.
        button->click();
    }

    QTimer m_timer;
    QElapsedTimer m_shown;
    std::deque<Answer> m_answers;
};

// Records what the download dialog shows while it runs.
class DialogWatch : public QObject {
public:
    // The dialog must contain children with exactly these object names. Otherwise the pointers are
    // null and the connections below fail.
    explicit DialogWatch(QWidget* dialog)
        : m_bar(dialog->findChild<QProgressBar*>("progressBar")),
          m_label(dialog->findChild<QLabel*>("downloadLabel"))
    {
        // valueChanged fires only when the value actually changes, so `values` holds the
        // successive distinct values of the bar.
        connect(m_bar, &QProgressBar::valueChanged, this,
                [this](int value) { values.push_back(value); });
        // Label text has no change signal here, so it is sampled every 2 ms and kept only when it
        // differs from the last entry. A text shown for less than one sample can be missed.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (labels.isEmpty() || labels.last() != m_label->text())
                labels.push_back(m_label->text());
        });
        m_timer.start(2);
    }

    std::vector<int> values;
    QStringList labels;

private:
    QProgressBar* m_bar;
    QLabel* m_label;
    QTimer m_timer;
};

// One run of the updater: an older installation in a fresh working folder, the service,
// and the release it offers.
class Stage {
public:
    // `program`: the main program's file name, as [settings] Executable names it.
    explicit Stage(const QString& program = "Velmora.exe")
        : m_tls(webservice::make_test_tls(m_pki.path().toStdString())),
          m_service(m_tls, std::string())
    {
        // The fake tool is copied under the program's name. Starting the program after an install
        // is then visible through `fakes`, and nothing real runs.
        installDir = m_install.path();
        QVERIFY(QFile::copy(QString::fromStdString(test_support::fake_tool("adb")),
                            m_install.filePath(program)));
        // The older installation replaces adb and the readme. The release below changes both files
        // and adds data/maps.bin.
        writeTree(installDir, {{"bin/adb.exe", "old adb"}, {"readme.txt", "old readme"}});
        // The settings are written before the snapshot, so `installed` holds the program,
        // bin/adb.exe, readme.txt and settings/settings.ini.
        writeSettings(program.toUtf8());
        installed = readTree(installDir);

        // The map data is 256 KB of random bytes. The archive is therefore at least that large,
        // and it arrives in about sixteen 16 KB pieces, enough for several progress steps.
        release = {{"bin/adb.exe", "new adb"},
                   {"readme.txt", "new readme"},
                   {"data/maps.bin", randomBytes(256 * 1024)}};
        writeTree(m_work.filePath("release"), release);
        // The archive is made by the real 7z from the release folder. If 7z is absent, the test
        // fails here.
        archive = sevenZipFolder(m_work.filePath("release"), m_work.filePath("GameUpdate.zip"));
        serveArchive(archive);
        offer("1.0.2.4", "<b>New</b> maps");

        // The current folder becomes the installation. The destructor moves out of it before the
        // temporary folders are removed, since Windows cannot remove a folder that is a process's
        // current folder.
        QDir::setCurrent(installDir);
        trustConfiguredAuthorities();
    }

    ~Stage() { QDir::setCurrent(QDir::tempPath()); }

    void writeSettings(const QByteArray& executable)
    {
        writeTree(installDir, {{"settings/settings.ini",
                                "[settings]\nExecutable=" + executable +
                                    "\n[version]\nversion=1.0.2.3\n[network]\nca_file=" +
                                    QByteArray::fromStdString(m_tls.ca_cert_file) + "\n"}});
    }

    QString baseUrl() const { return QString::fromStdString(m_service.base_url()); }
    // The service's own host, and the other name of this machine, which is another host.
    QString host() const { return QUrl(baseUrl()).host(); }
    // Both names reach the same server, but the host differs from the one the check used. This
    // lets tests point the archive at another host without running a second service.
    QString otherHost() const { return host() == "localhost" ? "127.0.0.1" : "localhost"; }
    QString checkUrl() const { return baseUrl() + "korvath/get-last-version/"; }
    QString archiveUrl() const { return baseUrl() + kArchivePath.mid(1); }
    // The service's answer offering 1.0.2.4 with the changelog "New maps", as a fault sends it.
    QByteArray goodAnswer() const
    {
        // Raw JSON with the same fields the service publishes. It is used as a body that the tests
        // serve, trickle or pad themselves.
        return R"({"open-url":"","changelog":"New maps","download-url":")" +
               archiveUrl().toUtf8() + R"(","latest-version":"1.0.2.4"})";
    }

    // The reply is kept in m_latest and published at once. The returned reference lets a test
    // change more fields, and the tests follow each such change with publish().
    webservice::LatestVersionReply& offer(const QString& version, const QString& changelog)
    {
        m_latest.latest_version = version.toStdString();
        m_latest.changelog = changelog.toStdString();
        m_latest.download_url = (baseUrl() + kArchivePath.mid(1)).toStdString();
        m_service.set_latest_version(m_latest);
        return m_latest;
    }
    void publish() { m_service.set_latest_version(m_latest); }

    // `headers` are added to the reply; without `length` the end of the body is the close.
    void serveArchive(const QByteArray& bytes,
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      bool length = true)
    {
        // Sent a piece at a time, so that the dialog shows the progress.
        Reply reply = Reply::trickled(bytes.toStdString(), 16 * 1024, 40);
        // The extra headers follow the trickled reply's own headers.
        reply.headers.insert(reply.headers.end(), headers.begin(), headers.end());
        // Without Content-Length, the client learns the size only when the connection closes.
        reply.send_length = length;
        // clear_faults drops every earlier fault, including any set on the check path. Tests
        // therefore call this before setting their other faults.
        m_service.clear_faults();
        m_service.set_fault(kArchivePath.toStdString(), reply);
    }
    webservice::StandInService& service() { return m_service; }

    // Every request in arrival order, duplicates kept, so a repeated download shows up twice.
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const auto& request : m_service.requests())
            paths << QString::fromStdString(request.path());
        return paths;
    }

    // With `archiveKept`, GameUpdate.zip must exist and be non-empty. Without it, the file must be
    // absent. Every other file must match the snapshot taken at the start.
    void expectNothingInstalled(bool archiveKept)
    {
        QMap<QString, QByteArray> now = readTree(installDir);
        // take() removes the archive from the map and returns an empty array when the file is
        // absent, so an empty archive file counts as not kept.
        QCOMPARE(now.take("GameUpdate.zip").isEmpty(), !archiveKept);
        QCOMPARE(now, installed);
        // Hidden folders are listed too, so a left-over hidden staging folder or a new data folder
        // would break the comparison.
        QCOMPARE(QDir(installDir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList {"bin", "settings"}));
        for (const auto& call : fakes.calls())
            QCOMPARE(call.at(0), "7z");  // the main program was not started
    }

    QString installDir;
    QMap<QString, QByteArray> installed;
    QMap<QString, QByteArray> release;
    QByteArray archive;
    test_support::FakePrograms fakes;

private:
    // Declaration order is construction order. m_pki must exist before m_tls is made from its
    // path, and m_tls before m_service, which takes it.
    QTemporaryDir m_pki;
    QTemporaryDir m_install;
    QTemporaryDir m_work;
    webservice::TlsFiles m_tls;
    webservice::StandInService m_service;
    webservice::LatestVersionReply m_latest;
};

// Finds the top-level widget named "Downloader". Returns null when there is none, which is how the
// quit case checks that the dialog was destroyed.
QWidget* downloadDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "Downloader")
            return widget;
    }
    return nullptr;
}

bool dialogShown()
{
    QWidget* dialog = downloadDialog();
    return dialog && dialog->isVisible();
}

// Dereferences without checks, so the dialog and the named label must exist.
QString dialogText(const char* name) { return downloadDialog()->findChild<QLabel*>(name)->text(); }

// Runs the event loop until the application quits (0) or `ms` pass (1); -1 when it had
// quit already.
int runUntilQuit(int ms)
{
    // The timer is parented to the loop, so it cannot fire once this call has returned.
    // runUntilQuit(100) returning 1 shows that nothing quit within 100 ms.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&loop] { loop.exit(1); });
    return loop.exec();
}

// The listing of `archive` by the real 7z.
// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    // Counts every paint event that reaches the widget from now on.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false lets the paint event go on to the widget.
        return false;
    }
};

// setUrlHandler calls a slot by name with the URL. The slot below is registered as "open" and
// records each URL instead of starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void updateIsDownloadedInstalledAndProgramRestarted();
    void relativeRedirectIsFollowed();
    void cancelInTheSuccessBoxKeepsTheUpdater();
    void unannouncedLengthShowsABusyBar();
    void contentDispositionNamesTheArchive_data();
    void contentDispositionNamesTheArchive();
    void buttonWaitsForTheCheck();
    void registryKeepsOneUpdaterPerUrl();
    void upToDateDisablesTheButton();
    void versionPastSixtyFourBitsIsOffered();
    void longChangelogShowsItsHead();
    void changelogMarkupKeepsOnlySimpleFormatting_data();
    void changelogMarkupKeepsOnlySimpleFormatting();
    void unreadableReplyIsAFailedCheck_data();
    void unreadableReplyIsAFailedCheck();
    void failedCheckIsShown_data();
    void failedCheckIsShown();
    void checkReplyIsCappedAfterDecompression_data();
    void checkReplyIsCappedAfterDecompression();
    void openUrlGoesToTheBrowser();
    void archiveElsewhereIsRefused();
    void redirectAwayIsRefused_data();
    void redirectAwayIsRefused();
    void missingArchiveInstallsNothing();
    void droppedConnectionInstallsNothing();
    void digestMismatchInstallsNothing();
    void cancelledDownloadKeepsTheUpdaterOpen();
    void cancellingAMandatoryUpdateQuits();
    void cancelAnsweredAfterTheEndInstallsNothing();
    void badArchiveIsKeptAndNothingInstalled_data();
    void badArchiveIsKeptAndNothingInstalled();
    void stoppedDuringExtractionChangesNothing_data();
    void stoppedDuringExtractionChangesNothing();
    void missingSevenZipIsReported();
    void unstartableProgramIsReported();

private:
    // The fake program installed as 7z, alone in its folder.
    QString m_heldSevenZipDir;

    // The check of each window opened, as the registry reports its end.
    std::unique_ptr<QSignalSpy> m_checks;

    // Replaces the spy before the window exists, so the check the new window starts cannot finish
    // unrecorded. Spies from earlier windows are dropped.
    std::unique_ptr<Window> openWindow(Stage& stage);
    // Waits for the window's check to end; false when it hangs past `limitMs`.
    bool checkEnded(int limitMs = kCheckTimeLimitMs);
    void expectChangelog(Window& window, const QString& text);
    // The check failed: its reason shows, and the button offers nothing.
    void expectFailedCheck(Window& window, Stage& stage, const QString& reasonStart,
                           int limitMs = kCheckTimeLimitMs);
    // Clicks the button and expects the failure box, with the archive kept and the
    // installation as it was.
    void expectFailedInstall(Window& window, Stage& stage, const QByteArray& archive,
                             const QString& reasonStart);
};

// The application name and version feed the window title and the User-Agent "Galewick/1.0 (Qt;
// QSimpleUpdater)". NoProxy keeps requests to the local service off any proxy set in the
// environment.
void WindowTest::initTestCase()
{
    QApplication::setApplicationVersion("1.0");
    QApplication::setApplicationName("Galewick");
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // An absolute, native-separator path to held-7z beside the test binary, ready to be put first
    // on PATH.
    m_heldSevenZipDir = QDir::toNativeSeparators(
        QFileInfo(QCoreApplication::applicationDirPath() + "/held-7z").absoluteFilePath());
}

std::unique_ptr<Window> WindowTest::openWindow(Stage& stage)
{
    m_checks = std::make_unique<QSignalSpy>(QSimpleUpdater::sharedInstance(),
                                            &QSimpleUpdater::checkingFinished);
    auto window = std::make_unique<Window>(nullptr, stage.checkUrl());
    window->show();
    return window;
}

// The check must have offered 1.0.2.4. The click downloads and tries to install, and the single
// Close answer is used for the failure box.
void WindowTest::expectFailedInstall(Window& window, Stage& stage, const QByteArray& archive,
                                     const QString& reasonStart)
{
    expectChangelog(window, "New maps");
    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Close);
    QTest::mouseClick(window.findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    // A hang guard: listing ten thousand entries under wine takes its time.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), 120000);
    QCOMPARE(boxes.seen[0].text, "<h3>Update failed</h3>");
    QVERIFY2(boxes.seen[0].informative.startsWith(reasonStart),
             qPrintable(boxes.seen[0].informative));
    QVERIFY(boxes.seen[0].informative.endsWith(
        "Nothing was changed; the archive is kept as GameUpdate.zip."));
    QTRY_VERIFY_WITH_TIMEOUT(!dialogShown(), test_support::kHangGuardMs);
    stage.expectNothingInstalled(true);
    QCOMPARE(readTree(stage.installDir).value("GameUpdate.zip"), archive);
    // Returning 1 shows the updater stayed open after the failure and did not quit.
    QCOMPARE(runUntilQuit(100), 1);
}

// Returns at once when the signal has already arrived. Otherwise it waits limitMs plus 15000 ms;
// for example, a 2000 ms limit waits at most 17 s.
bool WindowTest::checkEnded(int limitMs)
{
    return !m_checks->isEmpty() || m_checks->wait(limitMs + kCheckHangMarginMs);
}

void WindowTest::expectChangelog(Window& window, const QString& text)
{
    QVERIFY2(checkEnded(), "the update check did not end");
    QCOMPARE(window.findChild<QTextBrowser*>("changelogText")->toPlainText(), text);
}

// The full path: check, download with progress, digest check, install, the success box, and the
// restart of the program named in the settings.
void WindowTest::updateIsDownloadedInstalledAndProgramRestarted()
{
    const QString program = QString::fromUtf8("Velmôra.exe");  // settings are UTF-8
    Stage stage(program);
    // The digest of the real archive, so the digest check passes.
    stage.offer("1.0.2.4", "<b>New</b> maps").sha256 = sha256Hex(stage.archive).toStdString();
    stage.publish();
    auto window = openWindow(stage);
    QCOMPARE(window->windowTitle(), "Galewick");
    expectChangelog(*window, "New maps");
    auto* button = window->findChild<QPushButton*>("checkButton");
    QVERIFY(button->isEnabled());

    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Ok);
    QTest::mouseClick(button, Qt::LeftButton);
    // The dialog is visible as soon as the click returns, so the watch below is attached before
    // the first piece arrives.
    QVERIFY(dialogShown());
    DialogWatch watch(downloadDialog());
    // Returning 0 means the OK answer quit the application within 30 s.
    QCOMPARE(runUntilQuit(30000), 0);

    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].text, "<h3>Update succesful</h3>");
    QCOMPARE(boxes.seen[0].informative, "Click \"OK\" to quit updater");
    QCOMPARE(boxes.unexpected, 0);

    // Progress rose step by step to the end; the sizes were shown on the way.
    QVERIFY(watch.values.size() >= 4);
    QVERIFY(std::is_sorted(watch.values.begin(), watch.values.end()));
    QCOMPARE(watch.values.back(), 100);
    QVERIFY(std::count_if(watch.values.begin(), watch.values.end(),
                          [](int v) { return v > 0 && v < 100; }) >= 3);
    const QRegularExpression sizes("^Downloading updates \\((\\d+) KB of (\\d+) KB\\)$");
    QStringList sizeLabels = watch.labels.filter(sizes);
    QVERIFY2(sizeLabels.size() >= 3, qPrintable(watch.labels.join(" | ")));
    // The total shown is the archive size in whole kilobytes. For example, 270000 bytes shows as
    // 263 KB.
    QCOMPARE(sizes.match(sizeLabels.last()).captured(2).toInt(), stage.archive.size() / 1024);
    QCOMPARE(watch.labels.last(), "Download complete!");

    // The archive holds only the release files. The program and the settings must come through
    // unchanged, while adb and the readme are overwritten.
    QMap<QString, QByteArray> expected = stage.release;
    expected.insert(program, stage.installed[program]);
    expected.insert("settings/settings.ini", stage.installed["settings/settings.ini"]);
    QCOMPARE(readTree(stage.installDir), expected);
    QCOMPARE(QDir(stage.installDir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList {"bin", "data", "settings"}));

    // The program starts after the quit has begun, so its call is waited for. The expected line
    // follows from the UTF-8 name given to the Stage.
    QTRY_COMPARE_WITH_TIMEOUT(stage.fakes.call_lines(), std::vector<std::string> {"velm\xC3\xB4ra"},
                              test_support::kHangGuardMs);

    // Exactly two requests, the check and the archive, each with the same User-Agent.
    const auto requests = stage.service().requests();
    QCOMPARE(requests.size(), size_t(2));
    for (const auto& request : requests)
        QCOMPARE(request.header("User-Agent"), "Galewick/1.0 (Qt; QSimpleUpdater)");
    QCOMPARE(stage.requestedPaths(), (QStringList {"/korvath/get-last-version/", kArchivePath}));
}

// "../files/GameUpdate.zip" resolved against "/latest/" gives "/files/GameUpdate.zip". The
// download follows it on the same host.
void WindowTest::relativeRedirectIsFollowed()
{
    Stage stage;
    stage.offer("2.0", "Two").download_url = (stage.baseUrl() + "latest/").toStdString();
    stage.publish();
    stage.service().set_fault("/latest/", Reply::redirect("../files/GameUpdate.zip"));
    auto window = openWindow(stage);
    expectChangelog(*window, "Two");

    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Ok);
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QCOMPARE(runUntilQuit(30000), 0);
    QCOMPARE(stage.requestedPaths(),
             (QStringList {"/korvath/get-last-version/", "/latest/", kArchivePath}));
    QCOMPARE(readTree(stage.installDir).value("readme.txt"), QByteArray("new readme"));
}

// Cancel in the success box keeps the window. The update is already installed, but the program is
// not started. A second click downloads and installs again, and OK then quits and starts it.
void WindowTest::cancelInTheSuccessBoxKeepsTheUpdater()
{
    Stage stage;
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Cancel);
    auto* button = window->findChild<QPushButton*>("checkButton");
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), test_support::kHangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialogShown(), test_support::kHangGuardMs);
    QVERIFY(window->isVisible());
    QCOMPARE(readTree(stage.installDir).value("readme.txt"), QByteArray("new readme"));
    QVERIFY(stage.fakes.calls().empty());

    // The installed version is still the one read at start, so the update is offered again.
    boxes.answer(QMessageBox::Ok);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(runUntilQuit(30000), 0);
    QCOMPARE(boxes.seen.size(), size_t(2));
    QCOMPARE(stage.requestedPaths(),
             (QStringList {"/korvath/get-last-version/", kArchivePath, kArchivePath}));
    QTRY_COMPARE_WITH_TIMEOUT(stage.fakes.call_lines(), std::vector<std::string> {"velmora"},
                              test_support::kHangGuardMs);
}

// Without a length, the bar's maximum becomes 0, which QProgressBar draws as a busy indicator. The
// labels then show no sizes or time.
void WindowTest::unannouncedLengthShowsABusyBar()
{
    Stage stage;
    stage.serveArchive(stage.archive, {}, false);
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Ok);
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    auto* bar = downloadDialog()->findChild<QProgressBar*>("progressBar");
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() == 0, test_support::kHangGuardMs);
    QCOMPARE(dialogText("downloadLabel"), "Downloading Updates...");
    QCOMPARE(dialogText("timeLabel"), "Time Remaining: Unknown");
    QCOMPARE(runUntilQuit(30000), 0);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(readTree(stage.installDir).value("data/maps.bin"), stage.release["data/maps.bin"]);
}

// A plain file name is used as given. A name holding an encoded path, or the program's own file
// name, falls back to GameUpdate.zip.
void WindowTest::contentDispositionNamesTheArchive_data()
{
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain name") << QByteArray("attachment; filename=\"Release-2.7z\"")
                                << "Release-2.7z";
    QTest::newRow("path") << QByteArray("attachment; filename=\"..%2F..%2Fevil.zip\"")
                          << "GameUpdate.zip";
    QTest::newRow("the program's own name")
        << QByteArray("attachment; filename=Velmora.exe") << "GameUpdate.zip";
}

void WindowTest::contentDispositionNamesTheArchive()
{
    QFETCH(QByteArray, disposition);
    QFETCH(QString, name);
    Stage stage;
    // Only half the archive is sent, so the install fails and the archive is kept under the chosen
    // name, which the box then reports.
    const QByteArray bad = stage.archive.left(stage.archive.size() / 2);
    stage.serveArchive(bad, {{"Content-Disposition", disposition.toStdString()}});
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Close);
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), test_support::kHangGuardMs);
    QVERIFY(boxes.seen[0].informative.endsWith("the archive is kept as " + name + "."));
    QMap<QString, QByteArray> now = readTree(stage.installDir);
    QCOMPARE(now.take(name), bad);
    QCOMPARE(now, stage.installed);
    // The path-like name must not have written anything into the installation's parent folder.
    QVERIFY(!QFileInfo::exists(QFileInfo(stage.installDir).path() + "/evil.zip"));
}

// The check never answers. The button stays disabled, a click on it opens nothing, and the
// changelog stays empty.
void WindowTest::buttonWaitsForTheCheck()
{
    Stage stage;
    stage.service().set_fault("/korvath/get-last-version/", Reply::stalled());
    auto window = openWindow(stage);
    QTRY_COMPARE_WITH_TIMEOUT(stage.requestedPaths().size(), 1, test_support::kHangGuardMs);
    auto* button = window->findChild<QPushButton*>("checkButton");
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(200);
    QVERIFY(!dialogShown());
    QCOMPARE(window->findChild<QTextBrowser*>("changelogText")->toPlainText(), "");
    // Stopping the service ends the stalled connection while the window still waits on it.
    stage.service().stop();
}

// The registry is one shared object. It returns the same updater for the same URL and a new one
// for another URL. A module version set for one URL leaves the others at the application version
// "1.0".
void WindowTest::registryKeepsOneUpdaterPerUrl()
{
    QSimpleUpdater* registry = QSimpleUpdater::sharedInstance();
    QCOMPARE(QSimpleUpdater::sharedInstance(), registry);
    Updater* first = registry->updaterForUrl("https://127.0.0.1:1/a/");
    QCOMPARE(registry->updaterForUrl("https://127.0.0.1:1/a/"), first);
    Updater* second = registry->updaterForUrl("https://127.0.0.1:1/b/");
    QVERIFY(second != first);
    QCOMPARE(first->url(), "https://127.0.0.1:1/a/");
    registry->setModuleVersion("https://127.0.0.1:1/b/", "7.1");
    QCOMPARE(second->moduleVersion(), "7.1");
    QCOMPARE(first->moduleVersion(), "1.0");
    QCOMPARE(first->userAgentString(), "Galewick/1.0 (Qt; QSimpleUpdater)");
}

// The offered version equals the installed one. Even a direct call to DownloadUpdates requests
// nothing beyond the check.
void WindowTest::upToDateDisablesTheButton()
{
    Stage stage;
    stage.offer("1.0.2.3", "Nothing new");
    auto window = openWindow(stage);
    expectChangelog(*window, "Up to date!");
    auto* button = window->findChild<QPushButton*>("checkButton");
    QVERIFY(!button->isEnabled());
    window->DownloadUpdates();
    QTest::qWait(200);
    QVERIFY(!dialogShown());
    QCOMPARE(stage.requestedPaths(), QStringList {"/korvath/get-last-version/"});
}

// 99999999999999999999 is about 1e20, above the largest 64-bit value (about 1.8e19), yet it is
// still taken as newer than 1.0.2.3.
void WindowTest::versionPastSixtyFourBitsIsOffered()
{
    Stage stage;
    stage.offer("99999999999999999999.0", "Far ahead");
    auto window = openWindow(stage);
    expectChangelog(*window, "Far ahead");
    QVERIFY(window->findChild<QPushButton*>("checkButton")->isEnabled());
}

void WindowTest::longChangelogShowsItsHead()
{
    Stage stage;
    // As long as the answer's cap lets through, in lines (each line break is sent as "\n").
    QString changelog;
    // Adding `line` counts the extra byte each "\n" takes in the JSON. The 1024 bytes left over
    // hold the other fields. Each line is about 43 characters, so with a 1 MB cap the text is
    // about 1,020,000 characters.
    for (int line = 0; changelog.size() + line < kMaxCheckReplyBytes - 1024; ++line)
        changelog += QString("Line %1 of the changes in this version.\n").arg(line);
    stage.offer("1.0.2.4", changelog);
    auto window = openWindow(stage);
    QVERIFY2(checkEnded(), "the update check did not end");
    QVERIFY(window->findChild<QPushButton*>("checkButton")->isEnabled());
    const QString shown = window->findChild<QTextBrowser*>("changelogText")->toPlainText();
    const QString note = "\n[The changelog is longer than this; only its beginning is shown.]";
    QVERIFY2(shown.endsWith(note), qPrintable(shown.right(200)));
    const QString head = shown.chopped(note.size());
    // The head must be at least 4000 characters and at most 1/64 of the whole. With about
    // 1,020,000 characters, that is roughly 16,000.
    QVERIFY2(head.size() >= 4000 && head.size() <= changelog.size() / 64,
             qPrintable(QString::number(head.size())));
    QVERIFY(changelog.startsWith(head));
}

// `listItems` counts blocks that belong to a list, and `bold` lists fragments drawn at Bold weight
// or heavier, in document order.
void WindowTest::changelogMarkupKeepsOnlySimpleFormatting_data()
{
    QTest::addColumn<QString>("changelog");
    QTest::addColumn<QString>("shown");  // as plain text, blank lines around it left out
    QTest::addColumn<QStringList>("bold");  // the bold pieces
    QTest::addColumn<int>("listItems");
    const auto nestedTables = [](int levels) {
        return QString("<table><tr><td>").repeated(levels) + "deep" +
               QString("</td></tr></table>").repeated(levels);
    };
    QTest::newRow("formatting")
        << "<h2>1.0.2.4</h2><p><b>New</b> maps</p><ul><li>one</li><li><i>two</i></li></ul>"
        << "1.0.2.4\nNew maps\none\ntwo" << QStringList {"1.0.2.4", "New"} << 2;
    // Each level doubles the layout time of the one inside it.
    QTest::newRow("tables nested 18 levels") << nestedTables(18) << "deep" << QStringList() << 0;
    // 500 levels run past the shown head, so it is cut and the note follows "deep".
    QTest::newRow("tables nested 500 levels, past the shown head")
        << nestedTables(500)
        << "deep\n[The changelog is longer than this; only its beginning is shown.]"
        << QStringList() << 0;
    // The table's cells come out as plain lines, its bold cell stays bold, and the 4000 by 4000
    // image is dropped.
    QTest::newRow("table beside text, image")
        << "<p>Maps</p><table border=1><tr><td><b>a</b></td><td>b</td></tr></table>"
           "<img src=\"qrc:/nothing.png\" width=4000 height=4000>"
        << "Maps\na\nb" << QStringList {"a"} << 0;
}

void WindowTest::changelogMarkupKeepsOnlySimpleFormatting()
{
    QFETCH(QString, changelog);
    QFETCH(QString, shown);
    QFETCH(QStringList, bold);
    QFETCH(int, listItems);
    Stage stage;
    stage.offer("1.0.2.4", changelog);
    auto window = openWindow(stage);
    QVERIFY2(checkEnded(), "the update check did not end");
    const QTextDocument* document =
        window->findChild<QTextBrowser*>("changelogText")->document();
    QCOMPARE(document->toPlainText().trimmed(), shown);
    // No table, frame or image is laid out, only paragraphs of text.
    QCOMPARE(document->rootFrame()->childFrames().size(), 0);
    QStringList boldShown;
    int items = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        items += block.textList() ? 1 : 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QVERIFY(!it.fragment().charFormat().isImageFormat());
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                boldShown << it.fragment().text();
        }
    }
    QCOMPARE(boldShown, bold);
    QCOMPARE(items, listItems);
}

// Each body is a 200 reply that cannot be used: not JSON, text after the object, wrong field
// types, or a version that is not a version.
void WindowTest::unreadableReplyIsAFailedCheck_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("<html>Service unavailable</html>");
    QTest::newRow("text after the object") << QByteArray(
        R"({"open-url":"","changelog":"c","download-url":"d","latest-version":"9"} x)");
    QTest::newRow("version as a number")
        << QByteArray(R"({"open-url":"","changelog":"c","download-url":"d","latest-version":9})");
    QTest::newRow("mandatory as text") << QByteArray(
        R"({"open-url":"","changelog":"c","download-url":"d","latest-version":"9","mandatory-update":"yes"})");
    // Versions that are not one, with the archive on the service as a real answer names it.
    const QByteArray answer =
        R"({"open-url":"","changelog":"c","download-url":"{archive}","latest-version":"%1"})";
    QTest::newRow("version with a script after it")
        << QByteArray(answer).replace("%1", R"(1.0.2.4\n<script>alert(1)</script>)");
    QTest::newRow("negative version") << QByteArray(answer).replace("%1", "-1.0.2.4");
    QTest::newRow("empty version") << QByteArray(answer).replace("%1", "");
}

// The failure text is shown in the changelog area. The button stays disabled, a click opens no
// dialog, and only the check path appears in the requests.
void WindowTest::expectFailedCheck(Window& window, Stage& stage, const QString& reasonStart,
                                   int limitMs)
{
    QVERIFY2(checkEnded(limitMs), "the update check did not end");
    const QString shown = window.findChild<QTextBrowser*>("changelogText")->toPlainText();
    QVERIFY2(shown.startsWith("The update check failed: " + reasonStart), qPrintable(shown));
    auto* button = window.findChild<QPushButton*>("checkButton");
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(200);
    QVERIFY(!dialogShown());
    // Qt asks again on a connection that closed at once; nothing but the check is asked.
    QStringList paths = stage.requestedPaths();
    // A retried request repeats its path, so duplicates are removed before the comparison.
    paths.removeDuplicates();
    QCOMPARE(paths, QStringList {"/korvath/get-last-version/"});
}

void WindowTest::unreadableReplyIsAFailedCheck()
{
    QFETCH(QByteArray, body);
    Stage stage;
    body.replace("{archive}", stage.archiveUrl().toUtf8());
    stage.service().set_fault("/korvath/get-last-version/", Reply::json(200, body.toStdString()));
    auto window = openWindow(stage);
    expectFailedCheck(*window, stage, "the service's answer could not be read.");
}

void WindowTest::failedCheckIsShown_data()
{
    QTest::addColumn<QString>("failure");
    // The check's limits: no byte for this long, and the whole check.
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<int>("wholeMs");
    QTest::addColumn<QString>("reasonStart");
    const CheckTimeLimits usual;
    QTest::newRow("HTTP 503") << "503" << usual.silenceMs << usual.wholeMs << "Error transferring ";
    // An empty reasonStart accepts any reason after the common prefix.
    QTest::newRow("connection dropped") << "dropped" << usual.silenceMs << usual.wholeMs << "";
    QTest::newRow("no answer") << "stalled" << 2000 << 8000 << "Nothing arrived for 2 seconds.";
    // A byte at a time, each well within the silence: only the limit on the whole ends it.
    QTest::newRow("answer trickling past the time limit")
        << "trickled" << usual.silenceMs << 2000
        << "the service's answer did not arrive in full within 2 seconds.";
}

void WindowTest::failedCheckIsShown()
{
    QFETCH(QString, failure);
    QFETCH(int, silenceMs);
    QFETCH(int, wholeMs);
    QFETCH(QString, reasonStart);
    Stage stage;
    // The reply for the check path is chosen by the row's failure name. Every other name falls to
    // a stalled reply.
    stage.service().set_fault("/korvath/get-last-version/",
                              failure == "503"        ? Reply::json(503, "{}")
                              : failure == "dropped"  ? Reply::dropped()
                              : failure == "trickled" ? Reply::trickled(
                                                            stage.goodAnswer().toStdString(), 1, 300)
                                                      : Reply::stalled());
    // Limits are set on the registry's updater for the check URL before the window opens and
    // starts its check.
    QSimpleUpdater::sharedInstance()->updaterForUrl(stage.checkUrl())->setCheckTimeLimits(
        {silenceMs, wholeMs});
    auto window = openWindow(stage);
    // The row's whole limit also bounds how long checkEnded waits.
    expectFailedCheck(*window, stage, reasonStart, wholeMs);
    if (failure == "503")
        QVERIFY(window->findChild<QTextBrowser*>("changelogText")
                    ->toPlainText()
                    .endsWith("Service Unavailable"));
    stage.service().stop();
}

// Two rows are exactly 1 MB and are read. The plain 4 MB row has no length, and the gzip 16 MB row
// inflates from a small body, so only the bytes after decompression can exceed the cap.
void WindowTest::checkReplyIsCappedAfterDecompression_data()
{
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<int>("size");  // of the answer as the updater reads it
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain, at the cap") << false << 1024 * 1024 << true;
    QTest::newRow("plain, unended, past the cap") << false << 4 * 1024 * 1024 << false;
    QTest::newRow("gzip, at the cap") << true << 1024 * 1024 << true;
    QTest::newRow("gzip, inflating far past the cap") << true << 16 * 1024 * 1024 << false;
}

void WindowTest::checkReplyIsCappedAfterDecompression()
{
    QFETCH(bool, gzip);
    QFETCH(int, size);
    QFETCH(bool, accepted);
    Stage stage;
    // A good answer, padded with the blanks JSON allows after it.
    QByteArray body = stage.goodAnswer();
    // Pads with spaces up to `size` exactly. For 1048576 and an answer of about 150 bytes, that is
    // about 1048426 spaces.
    body += QByteArray(size - body.size(), ' ');
    Reply reply = Reply::json(200, body.toStdString());
    if (gzip) {
        // A long run of spaces compresses to very little, so the wire size says almost nothing
        // about the inflated size.
        reply.body = gzipped(body).toStdString();
        reply.headers.emplace_back("Content-Encoding", "gzip");
    } else if (!accepted) {
        // 64 KB pieces with no length, so only counting the bytes as they arrive can stop the
        // read.
        reply = Reply::trickled(body.toStdString(), 64 * 1024, 0);
        reply.send_length = false;
    }
    stage.service().set_fault("/korvath/get-last-version/", reply);

    // What the check writes to the debug output.
    static QStringList messages;
    static QtMessageHandler previous = nullptr;
    messages.clear();
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            messages << text;
            if (previous)
                previous(type, context, text.left(300));
        });
    auto window = openWindow(stage);
    if (accepted) {
        expectChangelog(*window, "New maps");
        QVERIFY(window->findChild<QPushButton*>("checkButton")->isEnabled());
        // Some debug message must name the answer's size, for example "1048576".
        QVERIFY(!messages.filter(QString::number(size)).isEmpty());
    } else {
        expectFailedCheck(*window, stage, "the service's answer is larger than 1 MB.");
    }
    // The previous handler is restored before the length checks, so later output goes out as
    // usual.
    qInstallMessageHandler(previous);
    for (const QString& message : qAsConst(messages))
        QVERIFY2(message.size() < 1000, qPrintable(message.left(300)));
}

// An offer with an open URL sends the click to the browser handler. It neither downloads nor shows
// the dialog.
void WindowTest::openUrlGoesToTheBrowser()
{
    Stage stage;
    stage.offer("1.0.2.4", "See the page").open_url = (stage.baseUrl() + "news").toStdString();
    stage.publish();
    UrlCatcher browser;
    QDesktopServices::setUrlHandler("https", &browser, "open");
    auto window = openWindow(stage);
    expectChangelog(*window, "See the page");
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(browser.opened, QList<QUrl> {QUrl(stage.baseUrl() + "news")},
                              test_support::kHangGuardMs);
    QTest::qWait(200);
    QVERIFY(!dialogShown());
    QCOMPARE(stage.requestedPaths(), QStringList {"/korvath/get-last-version/"});
    // Removes the handler so later cases in this process would not record into a destroyed object.
    QDesktopServices::unsetUrlHandler("https");
}

// The download URL names the other host. The refusal box quotes it, nothing is requested from it,
// and no archive file is written.
void WindowTest::archiveElsewhereIsRefused()
{
    Stage stage;
    const QString elsewhere =
        stage.baseUrl().replace(stage.host(), stage.otherHost()) + kArchivePath.mid(1);
    stage.offer("1.0.2.4", "Moved").download_url = elsewhere.toStdString();
    stage.publish();
    auto window = openWindow(stage);
    expectChangelog(*window, "Moved");
    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Close);
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), size_t(1), test_support::kHangGuardMs);
    QVERIFY(boxes.seen[0].informative.contains(elsewhere));
    QVERIFY(!dialogShown());
    QCOMPARE(stage.requestedPaths(), QStringList {"/korvath/get-last-version/"});
    stage.expectNothingInstalled(false);
}

void WindowTest::redirectAwayIsRefused_data()
{
    QTest::addColumn<QString>("location");  // {port} and {host} of the service; {other} host
    QTest::newRow("other host") << "https://{other}:{port}/files/GameUpdate.zip";
    QTest::newRow("plain http") << "http://{host}:{port}/files/GameUpdate.zip";
}

// The redirect leads to another host or to plain http. The download fails in the dialog, and the
// redirect's target is never requested.
void WindowTest::redirectAwayIsRefused()
{
    QFETCH(QString, location);
    Stage stage;
    stage.offer("1.0.2.4", "Redirected").download_url = (stage.baseUrl() + "latest/").toStdString();
    stage.publish();
    // The placeholders are filled with the service's real port and the two host names before the
    // redirect is set.
    stage.service().set_fault("/latest/",
                              Reply::redirect(location.replace("{port}", QString::number(stage.service().port()))
                                                  .replace("{host}", stage.host())
                                                  .replace("{other}", stage.otherHost())
                                                  .toStdString()));
    auto window = openWindow(stage);
    expectChangelog(*window, "Redirected");
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialogText("timeLabel").startsWith("Download failed: "),
                             test_support::kHangGuardMs);
    QTest::qWait(200);
    QCOMPARE(stage.requestedPaths(), (QStringList {"/korvath/get-last-version/", "/latest/"}));
    stage.expectNothingInstalled(false);
}

// Without a fault, the archive path has no reply set, so the download fails. The dialog shows the
// reason and no box opens.
void WindowTest::missingArchiveInstallsNothing()
{
    Stage stage;
    stage.service().clear_faults();  // the archive is not there: 404
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    BoxAnswerer boxes;
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialogText("timeLabel").startsWith("Download failed: "),
                             test_support::kHangGuardMs);
    QVERIFY(dialogShown());
    stage.expectNothingInstalled(false);

    // The button, still "Stop", closes the dialog; the updater stays.
    auto* stop = downloadDialog()->findChild<QPushButton*>("stopButton");
    QCOMPARE(stop->text(), "Stop");
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!dialogShown());
    QVERIFY(boxes.seen.empty());
    QCOMPARE(runUntilQuit(100), 1);
}

// Half the archive arrives, then the connection drops. The download fails in the dialog without a
// box, and no partial archive is left.
void WindowTest::droppedConnectionInstallsNothing()
{
    Stage stage;
    stage.service().clear_faults();
    stage.service().set_fault(
        kArchivePath.toStdString(),
        Reply::partial_then_drop(stage.archive.toStdString(), size_t(stage.archive.size() / 2)));
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    BoxAnswerer boxes;
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialogText("timeLabel").startsWith("Download failed: "),
                             test_support::kHangGuardMs);
    QTest::qWait(200);
    QVERIFY(boxes.seen.empty());
    stage.expectNothingInstalled(false);
    QCOMPARE(runUntilQuit(100), 1);
}

// The published digest is of other bytes. The download completes but fails the digest check, and
// neither the archive nor the install is kept.
void WindowTest::digestMismatchInstallsNothing()
{
    Stage stage;
    stage.offer("1.0.2.4", "New maps").sha256 = sha256Hex("something else").toStdString();
    stage.publish();
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    BoxAnswerer boxes;
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialogText("timeLabel"),
                              "Download failed: The archive does not match its SHA-256 digest.",
                              test_support::kHangGuardMs);
    QVERIFY(boxes.seen.empty());
    stage.expectNothingInstalled(false);
}

// 64 KB arrive, then the reply stalls. A .part file larger than zero shows the download is under
// way.
void WindowTest::cancelledDownloadKeepsTheUpdaterOpen()
{
    Stage stage;
    stage.service().clear_faults();
    stage.service().set_fault(kArchivePath.toStdString(),
                              Reply::partial_then_stall(stage.archive.toStdString(), 64 * 1024));
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(stage.installDir + "/GameUpdate.zip.part").size() > 0,
                             test_support::kHangGuardMs);

    BoxAnswerer boxes;
    boxes.answer(QMessageBox::No);
    auto* stop = downloadDialog()->findChild<QPushButton*>("stopButton");
    // The click opens the question, and the answerer answers it inside the click, so `seen` has
    // its entry when the click returns.
    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].text, "Are you sure you want to cancel the download?");
    QVERIFY(dialogShown());

    boxes.answer(QMessageBox::Yes);
    QTest::mouseClick(stop, Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), size_t(2));
    QVERIFY(!dialogShown());
    QVERIFY(window->isVisible());
    stage.expectNothingInstalled(false);
    // The partial file is removed along with the cancelled download.
    QVERIFY(!QFileInfo::exists(stage.installDir + "/GameUpdate.zip.part"));
    QCOMPARE(runUntilQuit(100), 1);
}

// For a mandatory update, confirming the cancel quits the application without installing anything.
void WindowTest::cancellingAMandatoryUpdateQuits()
{
    Stage stage;
    stage.offer("1.0.2.4", "Must have").mandatory_update = true;
    stage.publish();
    stage.service().clear_faults();
    stage.service().set_fault(kArchivePath.toStdString(), Reply::stalled());
    auto window = openWindow(stage);
    expectChangelog(*window, "Must have");
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(stage.requestedPaths().size(), 2, test_support::kHangGuardMs);

    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Yes);
    // The click runs inside runUntilQuit's loop. The quit that follows the Yes ends that loop with
    // 0, whereas a quit issued before the loop started would make exec return -1.
    QTimer::singleShot(0, downloadDialog()->findChild<QPushButton*>("stopButton"),
                       &QPushButton::click);
    QCOMPARE(runUntilQuit(10000), 0);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].text,
             "Are you sure you want to cancel the download? This is a mandatory "
             "update, exiting now will close the application");
    stage.expectNothingInstalled(false);
}

// The archive finishes while the cancel question is open, and the Yes still discards it. No
// success box follows, no .part file remains, and the updater stays open.
void WindowTest::cancelAnsweredAfterTheEndInstallsNothing()
{
    Stage stage;
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(downloadDialog()->findChild<QProgressBar*>("progressBar")->value() > 0,
                             test_support::kHangGuardMs);

    // The whole archive arrives while the question is open: the answer waits for the
    // archive's reply to end, the reply seen as its queued signals reach it.
    struct ArchiveReply : QObject {
        QPointer<QNetworkReply> reply;
        bool eventFilter(QObject* watched, QEvent*) override
        {
            auto* seen = qobject_cast<QNetworkReply*>(watched);
            if (seen && seen->url().path() == kArchivePath)
                reply = seen;
            return false;
        }
    } archiveReply;
    // A filter on the application sees events for every object, including the queued signal events
    // delivered to the archive's reply.
    QCoreApplication::instance()->installEventFilter(&archiveReply);
    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Yes, 0,
                 [&] { return archiveReply.reply && archiveReply.reply->isFinished(); });
    QTest::mouseClick(downloadDialog()->findChild<QPushButton*>("stopButton"), Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QVERIFY(!dialogShown());
    // The 300 ms wait gives any box started by the finished download time to appear. There must
    // still be only one.
    QTest::qWait(300);
    QCOMPARE(boxes.seen.size(), size_t(1));
    stage.expectNothingInstalled(false);
    QVERIFY(!QFileInfo::exists(stage.installDir + "/GameUpdate.zip.part"));
    QCOMPARE(runUntilQuit(100), 1);
}

// Every row fails the install: half an archive, random bytes of the same size, an entry leading to
// the parent folder, or 10001 entries against a limit of 10000.
void WindowTest::badArchiveIsKeptAndNothingInstalled_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reasonStart");
    QTest::newRow("truncated") << "truncated" << "The archive ";
    QTest::newRow("corrupt") << "corrupt" << "The archive ";
    QTest::newRow("leads out of the folder") << "escaping" << "The archive ";
    QTest::newRow("too many entries")
        << "many" << "The archive was refused: it holds 10001 entries, more than the 10000";
}

void WindowTest::badArchiveIsKeptAndNothingInstalled()
{
    QFETCH(QString, damage);
    QFETCH(QString, reasonStart);
    Stage stage;
    QByteArray bad = stage.archive.left(stage.archive.size() / 2);
    if (damage == "corrupt") {
        bad = randomBytes(stage.archive.size());
    } else if (damage == "escaping") {
        bad = storedZip({{"readme.txt", "new readme"}, {"../escaped.txt", "x"}});
    } else if (damage == "many") {
        QVector<ZipEntry> entries {{"readme.txt", "new readme"}};
        // The readme plus 10000 empty entries makes 10001, one past the limit.
        for (int i = 1; i <= 10000; ++i)
            entries.append({QString("many/%1").arg(i), {}});
        bad = storedZip(entries);
    }
    stage.serveArchive(bad);
    auto window = openWindow(stage);
    expectFailedInstall(*window, stage, bad, reasonStart);
    // The escaping entry must not have been written next to the installation.
    QVERIFY(!QFileInfo::exists(QFileInfo(stage.installDir).path() + "/escaped.txt"));
}

void WindowTest::stoppedDuringExtractionChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stop button") << "stop";
    QTest::newRow("closing the dialog") << "close";
    QTest::newRow("mandatory update, stop button") << "mandatory";
    QTest::newRow("quitting the program") << "quit";
}

// Extraction is stopped by the stop button, by closing the dialog, by stopping a mandatory update,
// or by the application quitting. Each way must leave the installation unchanged with the archive
// kept.
void WindowTest::stoppedDuringExtractionChangesNothing()
{
    QFETCH(QString, how);
    Stage stage;
    if (how == "mandatory") {
        stage.offer("1.0.2.4", "New maps").mandatory_update = true;
        stage.publish();
    }
    // 7z is the fake program here: it lists the archive as the real 7z does, then holds
    // the extraction until it is stopped (or a minute has passed).
    stage.fakes.add_file("listing.txt", sevenZipListing(stage.archive).toStdString());
    stage.fakes.add_rule("7z l*", {"stdout_file=listing.txt"});
    stage.fakes.add_rule("7z x*", {"hold_seconds=60"});
    // The folder holding the fake 7z goes first on PATH, so it is found before any real one. The
    // change lasts for this process only.
    qputenv("PATH", (m_heldSevenZipDir + QDir::listSeparator() + qgetenv("PATH")).toLocal8Bit());

    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    BoxAnswerer boxes;
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    const auto extracting = [&] {
        const auto calls = stage.fakes.call_lines();
        // rfind with position 0 tests whether the last call starts with "7z x". The hidden staging
        // folder shows the extraction has begun.
        return !calls.empty() && calls.back().rfind("7z x", 0) == 0 &&
               !QDir(stage.installDir).entryList({".update-staging-*"}, QDir::Dirs | QDir::Hidden)
                    .isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(extracting(), test_support::kHangGuardMs);

    // The window answers while 7z runs: it repaints.
    PaintCounter paints(downloadDialog());
    // The paint requested here must be delivered while 7z is still held. This shows the event loop
    // is not blocked by the extraction.
    downloadDialog()->update();
    QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, test_support::kHangGuardMs);
    QVERIFY(extracting());
    QCOMPARE(dialogText("downloadLabel"), "Download complete!");

    if (how == "quit") {
        // What the application does as its event loop ends: the updaters go, and the
        // install with them, stopped and undone before that returns.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        QVERIFY(!downloadDialog());
    } else {
        if (how == "close")
            downloadDialog()->close();
        else
            QTest::mouseClick(downloadDialog()->findChild<QPushButton*>("stopButton"),
                              Qt::LeftButton);
        // Stopping a mandatory update quits the application. The other ways keep the window and
        // only close the dialog.
        if (how == "mandatory")
            QCOMPARE(runUntilQuit(30000), 0);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!dialogShown(), test_support::kHangGuardMs);
        QVERIFY(window->isVisible());
    }
    QVERIFY(boxes.seen.empty());
    stage.expectNothingInstalled(true);
    QCOMPARE(readTree(stage.installDir).value("GameUpdate.zip"), stage.archive);
}

void WindowTest::missingSevenZipIsReported()
{
    Stage stage;
    QTemporaryDir emptyPath;
    // PATH becomes a single empty folder, so no 7z can be found. The download still succeeds and
    // the archive is kept.
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    auto window = openWindow(stage);
    expectFailedInstall(*window, stage, stage.archive, "7-Zip (7z) was not found.");
}

void WindowTest::unstartableProgramIsReported()
{
    Stage stage;
    // The install succeeds with this Executable, but the name holds a path, so starting it is
    // refused after the success box. The application quits after Close, and no program is started.
    stage.writeSettings("../Velmora.exe");
    auto window = openWindow(stage);
    expectChangelog(*window, "New maps");
    BoxAnswerer boxes;
    boxes.answer(QMessageBox::Ok);
    boxes.answer(QMessageBox::Close);
    QTest::mouseClick(window->findChild<QPushButton*>("checkButton"), Qt::LeftButton);
    QCOMPARE(runUntilQuit(30000), 0);
    QCOMPARE(boxes.seen.size(), size_t(2));
    QCOMPARE(boxes.seen[1].text, "<h3>The program could not be started</h3>");
    QCOMPARE(boxes.seen[1].informative, "\"../Velmora.exe\" is not a program name.");
    QCOMPARE(readTree(stage.installDir).value("readme.txt"), QByteArray("new readme"));
    QTest::qWait(200);
    QVERIFY(stage.fakes.calls().empty());
}

// QTEST_MAIN builds a QApplication because the widgets module is used. The moc include provides
// the meta-object code for UrlCatcher and WindowTest.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
