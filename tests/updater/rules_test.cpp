// Table tests of the updater's rules: versions, archive names, Content-Disposition,
// dialog texts, the service's reply, 7-Zip listings and download addresses.

#include <QtTest>

#include <limits>

#include "updater/archive_listing.h"
#include "updater/download_texts.h"
#include "updater/file_names.h"
#include "updater/update_reply.h"
#include "updater/url_rules.h"
#include "updater/version_rule.h"

// Each check is a Qt Test data-driven pair. The _data slot declares typed columns and adds named
// rows, and the slot of the same name runs once per row, reading that row's values with QFETCH.
class RulesTest : public QObject {
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void archiveName_data();
    void archiveName();
    void nameFromUrl_data();
    void nameFromUrl();
    void contentDisposition_data();
    void contentDisposition();
    void sizeTexts_data();
    void sizeTexts();
    void remainingTime_data();
    void remainingTime();
    void remainingSecondsNeedAWholeSecondAndARate();
    void reply_data();
    void reply();
    void listing_data();
    void listing();
    void listingFieldsAreRead();
    void listingLimits_data();
    void listingLimits();
    void serviceHost_data();
    void serviceHost();
    void relativeRedirectsResolve();
};

// Column x is the offered version and y is the installed one. The rows show how versions compare.
// Parts are compared as numbers. A missing, empty or non-numeric part counts as 0. Leading zeros
// are ignored. Parts longer than 64 bits keep their exact value, so one past 2^64 still beats
// 2^64. A negative installed part ranks below 0.
void RulesTest::version_data()
{
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<bool>("newer");
    QTest::newRow("last part higher") << "1.0.2.4"
                                      << "1.0.2.3" << true;
    QTest::newRow("numbers, not text") << "1.10"
                                       << "1.9" << true;
    QTest::newRow("one more part") << "1.0.2.3.1"
                                   << "1.0.2.3" << true;
    QTest::newRow("fewer parts, equal") << "1.0.2"
                                        << "1.0.2.0" << false;
    QTest::newRow("same") << "1.0.2.3"
                          << "1.0.2.3" << false;
    QTest::newRow("empty against 1.0") << ""
                                       << "1.0" << false;
    QTest::newRow("2 against empty") << "2"
                                     << "" << true;
    QTest::newRow("older") << "1.0.2.2"
                           << "1.0.2.3" << false;
    QTest::newRow("not a number counts as 0") << "1.x"
                                              << "1.0" << false;
    // The empty middle part counts as 0, so this compares 1.0.3 with 1.0.2. The last part decides,
    // and 3 beats 2.
    QTest::newRow("empty part between dots") << "1..3"
                                             << "1.0.2" << true;
    QTest::newRow("digits past 64 bits") << "99999999999999999999.0"
                                         << "1.0.2.3" << true;
    QTest::newRow("digits past 64 bits, last part") << "1.0.2.18446744073709551617"
                                                    << "1.0.2.18446744073709551616" << true;
    // Twenty nines is one less than the 21-digit value, so the comparison must not saturate both
    // to the same ceiling.
    QTest::newRow("long part against a longer one") << "99999999999999999999"
                                                    << "100000000000000000000" << false;
    QTest::newRow("leading zeros") << "1.010"
                                   << "1.9" << true;
    QTest::newRow("installed version negative") << "0"
                                                << "-1" << true;
    QTest::newRow("installed version not a number") << "1"
                                                    << "x" << true;
}

void RulesTest::version()
{
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(x, y), newer);
}

// A candidate name is kept only when it is a plain ASCII file name. It may use letters, digits,
// '_', '-' and inner dots, must end in .zip or .7z in any letter case, and must not be too long.
// Anything else gives the fixed name GameUpdate.zip. That includes a path separator, a colon, a
// wildcard, a blank, '?', a leading dot or minus, a device name, or a name on the reserved list.
void RulesTest::archiveName_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain zip") << "a.zip"
                               << "a.zip";
    QTest::newRow("plain 7z, any case") << "Release_1.0-b.7Z"
                                        << "Release_1.0-b.7Z";
    QTest::newRow("empty") << ""
                           << "GameUpdate.zip";
    QTest::newRow("two dots") << ".."
                              << "GameUpdate.zip";
    QTest::newRow("leading minus") << "-x.zip"
                                   << "GameUpdate.zip";
    QTest::newRow("leading dot") << ".zip"
                                 << "GameUpdate.zip";
    QTest::newRow("path") << "dir/a.zip"
                          << "GameUpdate.zip";
    QTest::newRow("backslash path") << "..\\a.zip"
                                    << "GameUpdate.zip";
    QTest::newRow("drive") << "C:a.zip"
                           << "GameUpdate.zip";
    QTest::newRow("stream") << "a.zip:evil"
                            << "GameUpdate.zip";
    QTest::newRow("wildcard") << "*.zip"
                              << "GameUpdate.zip";
    QTest::newRow("blank") << "a b.zip"
                           << "GameUpdate.zip";
    QTest::newRow("query left on") << "a.zip?x=1"
                                   << "GameUpdate.zip";
    QTest::newRow("not an archive") << "Velmora.exe"
                                    << "GameUpdate.zip";
    QTest::newRow("device name") << "CON.zip"
                                 << "GameUpdate.zip";
    // A device name is recognised in any case and even with more than one extension after it.
    QTest::newRow("device name, lower case, two dots") << "lpt1.tar.zip"
                                                       << "GameUpdate.zip";
    // The reserved list below holds GalewickV2.zip, so this row shows that reserved names are
    // matched without regard to case.
    QTest::newRow("reserved name") << "galewickv2.zip"
                                   << "GameUpdate.zip";
    QTest::newRow("non-ASCII") << QString::fromUtf8("bản.zip") << "GameUpdate.zip";
    // 300 letters plus the extension make 304 characters, which is past the length limit.
    QTest::newRow("too long") << QString(300, QLatin1Char('a')) + ".zip"
                              << "GameUpdate.zip";
}

void RulesTest::archiveName()
{
    QFETCH(QString, candidate);
    QFETCH(QString, name);
    // The second argument is the list of names an update archive may not take.
    QCOMPARE(archiveFileName(candidate, {"GalewickV2.zip", "Velmora.exe"}), name);
}

// lastPathPart returns the text after the final '/', or the whole string when there is none. A URL
// ending in '/' therefore yields an empty part, and archiveFileName turns that into the fallback
// name.
void RulesTest::nameFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("last part") << "https://h/files/a.zip"
                               << "a.zip";
    QTest::newRow("ends with a slash") << "https://h/files/"
                                       << "GameUpdate.zip";
    QTest::newRow("two dots") << "https://h/files/.."
                              << "GameUpdate.zip";
    QTest::newRow("minus") << "https://h/-rf.zip"
                           << "GameUpdate.zip";
    QTest::newRow("no slash at all") << "b.7z"
                                     << "b.7z";
}

void RulesTest::nameFromUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(archiveFileName(lastPathPart(url)), name);
}

// The rows fix how the filename parameter is read. Its name is matched in any case. A quoted value
// may hold ';', and a backslash escapes the next character. Percent escapes are decoded. A
// filename* parameter in the UTF-8'' form wins over filename, and its bytes are decoded as UTF-8.
// When no filename is present, an empty string comes back.
void RulesTest::contentDisposition_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("name");
    QTest::newRow("token") << QByteArray("attachment; filename=a.zip") << "a.zip";
    QTest::newRow("quoted, parameter after")
        << QByteArray("attachment; filename=\"a;b.zip\"; size=3") << "a;b.zip";
    QTest::newRow("escaped quote")
        << QByteArray("attachment; filename=\"a\\\"b.zip\"") << "a\"b.zip";
    // The decoded '/' is returned as is. Rejecting such a name is left to archiveFileName.
    QTest::newRow("percent-encoded")
        << QByteArray("attachment; filename=\"a%2Fb.zip\"") << "a/b.zip";
    QTest::newRow("extended wins")
        << QByteArray("attachment; filename=\"x.zip\"; filename*=UTF-8''b%E1%BA%A3n.zip")
        << QString::fromUtf8("bản.zip");
    QTest::newRow("name in any case") << QByteArray("inline; FileName=a.7z") << "a.7z";
    QTest::newRow("none") << QByteArray("attachment") << "";
    QTest::newRow("empty") << QByteArray("") << "";
}

void RulesTest::contentDisposition()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, name);
    QCOMPARE(contentDispositionFileName(value), name);
}

// Each number picks its own unit. Below 1024 it is shown in bytes, below 1048576 in KB, and
// otherwise in MB, always rounded down to a whole unit.
void RulesTest::sizeTexts_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("label");
    QTest::newRow("bytes") << qint64(0) << qint64(1023)
                           << "Downloading updates (0 bytes of 1023 bytes)";
    QTest::newRow("1 KB") << qint64(1023) << qint64(1024)
                          << "Downloading updates (1023 bytes of 1 KB)";
    // 1048575 / 1024 is 1023.999, which is shown as 1023 KB because the value is rounded down, not
    // to the nearest.
    QTest::newRow("just under 1 MB")
        << qint64(1024) << qint64(1048575) << "Downloading updates (1 KB of 1023 KB)";
    QTest::newRow("1 MB") << qint64(1048575) << qint64(1048576)
                          << "Downloading updates (1023 KB of 1 MB)";
    QTest::newRow("1 KB of 3 MB") << qint64(1536) << qint64(3 * 1048576)
                                  << "Downloading updates (1 KB of 3 MB)";
    // 6143280 bytes is 5.86 MB, shown as 5. 7340031 bytes is 6.99 MB, shown as 6.
    QTest::newRow("whole units only") << qint64(5 * 1048576 + 900000) << qint64(7 * 1048576 - 1)
                                      << "Downloading updates (5 MB of 6 MB)";
}

void RulesTest::sizeTexts()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, label);
    QCOMPARE(downloadingText(received, total), label);
}

// Up to 60 seconds the text counts seconds, never fewer than 1. Past 60 and up to 7200 it counts
// minutes rounded to the nearest, with a half rounding up, so 90 s gives 2. Past 7200 it says
// about so many hours. 1 takes the singular.
void RulesTest::remainingTime_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("7201 s") << qint64(7201) << "about 2 hours";
    QTest::newRow("7200 s") << qint64(7200) << "120 minutes";
    QTest::newRow("3600 s") << qint64(3600) << "60 minutes";
    QTest::newRow("61 s") << qint64(61) << "1 minute";
    QTest::newRow("90 s") << qint64(90) << "2 minutes";
    QTest::newRow("60 s") << qint64(60) << "60 seconds";
    QTest::newRow("1 s") << qint64(1) << "1 second";
    QTest::newRow("0 s") << qint64(0) << "1 second";
}

void RulesTest::remainingTime()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(remainingTimeText(seconds), text);
    // timeRemainingLabel only adds the prefix to the text it is given.
    QCOMPARE(timeRemainingLabel(text), "Time remaining: " + text);
}

// The arguments are bytes received, total bytes and whole seconds elapsed, as the last case's
// arithmetic shows. An empty optional means no estimate is given.
void RulesTest::remainingSecondsNeedAWholeSecondAndARate()
{
    QCOMPARE(remainingSeconds(1000, 5000, 0), std::nullopt);  // same second as the start
    QCOMPARE(remainingSeconds(3, 5000, 4), std::nullopt);  // fewer bytes than seconds
    QCOMPARE(remainingSeconds(1000, 5000, 2), qint64(8));  // 500 bytes/s, 4000 left
}

// The reader fills the fields in a fixed order: open-url, changelog, download-url, latest-version,
// then mandatory-update and sha256. It stops at the first field that is missing or of the wrong
// type. Fields before that point are taken, and the rest keep their old values. A parse error
// leaves every field untouched. Unknown keys are ignored.
void RulesTest::reply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("strings");  // open, changelog, download, latest, sha256
    QTest::addColumn<bool>("mandatory");

    const QStringList old {"old-open", "old-log", "old-dl", "old-ver", "old-sha"};
    // 64 lowercase hex digits form a well-formed SHA-256 digest. The body below sends it in upper
    // case, and the expected field holds it in lower case.
    const QString sha(64, QLatin1Char('a'));
    // The outcomes are stored as int because the outcome column is typed int.
    const int read = int(ReplyReading::Outcome::read);
    const int parse = int(ReplyReading::Outcome::parseError);
    const int type = int(ReplyReading::Outcome::typeError);
    // No sha256 key in the reply clears the old digest to an empty string rather than keeping it.
    QTest::newRow("complete")
        << QByteArray(
               R"({"open-url":"","changelog":"Fixes","download-url":"https://h/a.zip","latest-version":"1.0.2.4","extra":1})")
        << read << QStringList {"", "Fixes", "https://h/a.zip", "1.0.2.4", ""} << true;
    QTest::newRow("mandatory and digest")
        << QByteArray(
               R"({"open-url":"o","changelog":"c","download-url":"d","latest-version":"2","mandatory-update":false,"sha256":")" +
               sha.toUpper().toLatin1() + "\"}")
        << read << QStringList {"o", "c", "d", "2", sha} << false;
    QTest::newRow("changelog missing: open-url taken, rest kept")
        << QByteArray(R"({"open-url":"o","download-url":"d","latest-version":"2"})") << type
        << QStringList {"o", "old-log", "old-dl", "old-ver", "old-sha"} << true;
    QTest::newRow("mandatory as text: four strings taken")
        << QByteArray(
               R"({"open-url":"o","changelog":"c","download-url":"d","latest-version":"2","mandatory-update":"yes"})")
        << type << QStringList {"o", "c", "d", "2", "old-sha"} << true;
    // null fails at the very first field, so nothing is taken.
    QTest::newRow("null value") << QByteArray(R"({"open-url":null})") << type << old << true;
    QTest::newRow("number as version")
        << QByteArray(R"({"open-url":"","changelog":"c","download-url":"d","latest-version":2})")
        << type << QStringList {"", "c", "d", "old-ver", "old-sha"} << true;
    QTest::newRow("not an object") << QByteArray(R"(["open-url"])") << type << old << true;
    QTest::newRow("trailing text") << QByteArray(R"({"open-url":""} x)") << parse << old << true;
    QTest::newRow("empty body") << QByteArray() << parse << old << true;
    QTest::newRow("HTML page") << QByteArray("<html>Bad gateway</html>") << parse << old << true;
    // A malformed digest reports a type error, yet the four strings before it are taken and the
    // old digest is cleared.
    QTest::newRow("bad digest")
        << QByteArray(
               R"({"open-url":"","changelog":"c","download-url":"d","latest-version":"2","sha256":"abc"})")
        << type << QStringList {"", "c", "d", "2", ""} << true;
    // A version that is too large for 64 bits is still well formed and is accepted, as
    // isNewerVersion compares it exactly.
    QTest::newRow("version past 64 bits")
        << QByteArray(
               R"({"open-url":"o","changelog":"c","download-url":"d","latest-version":"99999999999999999999.0"})")
        << read << QStringList {"o", "c", "d", "99999999999999999999.0", ""} << true;
    // A latest-version is accepted only as dot-separated groups of digits. A line break, a sign, a
    // letter, a comma, a blank at either end, an empty group or a trailing dot each give a type
    // error. In each case the three strings before the version are taken.
    for (const char* version : {"1.0.2.4\\n<script>alert(1)</script>", "-1.0.2.4", "", "1..4",
                                "1.0.", " 1.0", "1.0.2.4 ", "+2", "v2", "1,0"}) {
        QTest::newRow(qPrintable(QString("version \"%1\"").arg(version)))
            << QByteArray(R"({"open-url":"o","changelog":"c","download-url":"d","latest-version":")") +
                   version + "\"}"
            << type << QStringList {"o", "c", "d", "old-ver", "old-sha"} << true;
    }
    // A byte that is not valid UTF-8 becomes U+FFFD, and the reply still counts as read.
    QTest::newRow("invalid UTF-8 is replaced")
        << QByteArray("{\"open-url\":\"\",\"changelog\":\"a\xff\",\"download-url\":\"d\",\"latest-"
                      "version\":\"2\"}")
        << read << QStringList {"", QString::fromUtf8("a\xEF\xBF\xBD"), "d", "2", ""} << true;
}

void RulesTest::reply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, outcome);
    QFETCH(QStringList, strings);
    QFETCH(bool, mandatory);
    // Starting every field with a marked old value shows which fields the reader overwrote.
    // mandatoryUpdate starts true, so a row expecting false shows the reply set it.
    UpdateReplyFields fields {"old-open", "old-log", "old-dl", "old-ver", true, "old-sha"};
    const ReplyReading reading = readUpdateReply(body, fields);
    QCOMPARE(int(reading.outcome), outcome);
    // ok() must hold exactly when there is no message. Every outcome in the table is checked
    // against that.
    QCOMPARE(reading.ok(), reading.message.isEmpty());
    QCOMPARE((QStringList {fields.openUrl, fields.changelog, fields.downloadUrl,
                           fields.latestVersion, fields.sha256}),
             strings);
    QCOMPARE(fields.mandatoryUpdate, mandatory);
}

namespace {

// The text imitates 7-Zip's -slt listing. A header block comes first, then the dashed line after
// which the entries start. Each entry is a block of "Key = value" lines ended by a blank line.
QString listingOf(const QStringList& entries)
{
    QString out = "Path = update.zip\nType = zip\n\n----------\n";
    for (const QString& entry : entries)
        out += entry + "\n\n";
    return out;
}

}  // namespace

// An empty problem means the listing is accepted. The message quotes the entry's path exactly as
// it was listed.
void RulesTest::listing_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("problem");
    // The attribute value starts with a blank, and this file entry is still expected to pass.
    const QString file = "Path = %1\nFolder = -\nAttributes =  -rw-r--r--\nEncrypted = -";
    // "a/./b" passes, so a "." part does not count as leaving the folder. Only ".." parts that
    // climb above the top do.
    QTest::newRow("plain files and folders")
        << listingOf({file.arg("Velmora.exe"), "Path = bin\nFolder = +\nAttributes = D drwxr-xr-x",
                      file.arg("bin/adb.exe"), file.arg("bin\\x.dll"), file.arg("a/./b")})
        << "";
    QTest::newRow("parent") << listingOf({file.arg("../evil.txt")})
                            << "entry \"../evil.txt\" leads out of the folder";
    QTest::newRow("parent inside") << listingOf({file.arg("a\\..\\..\\w.txt")})
                                   << "entry \"a\\..\\..\\w.txt\" leads out of the folder";
    // U+F05C stands in a listed path where a backslash is shown, so it must count as a separator
    // too. Without that, the three parts would read as one name.
    const QString windowsShown = QString("a%1..%1..%1w.txt").arg(QChar(0xF05C));
    QTest::newRow("parent inside, as 7-Zip for Windows shows it")
        << listingOf({file.arg(windowsShown)})
        << QString("entry \"%1\" leads out of the folder").arg(windowsShown);
    QTest::newRow("absolute") << listingOf({file.arg("/etc/x")})
                              << "entry \"/etc/x\" has an absolute path";
    // A path starting with two backslashes is absolute just as one starting with '/' is.
    QTest::newRow("UNC") << listingOf({file.arg("\\\\host\\x")})
                         << "entry \"\\\\host\\x\" has an absolute path";
    QTest::newRow("drive") << listingOf({file.arg("C:/x")})
                           << "entry \"C:/x\" names a drive or a stream";
    // Any ':' in a path is rejected, both in the drive form and after a file name.
    QTest::newRow("stream") << listingOf({file.arg("a.txt:ads")})
                            << "entry \"a.txt:ads\" names a drive or a stream";
    QTest::newRow("unix link")
        << listingOf({"Path = sub/link\nFolder = -\nAttributes = A lrwxrwxrwx\nEncrypted = -"})
        << "entry \"sub/link\" is a link";
    // A link is recognised either from an 'l' in the Unix mode or from a Symbolic Link or Hard
    // Link key.
    QTest::newRow("tar link") << listingOf({"Path = l\nSymbolic Link = /etc/passwd"})
                              << "entry \"l\" is a link";
    QTest::newRow("hard link") << listingOf({"Path = h\nHard Link = x"}) << "entry \"h\" is a link";
    QTest::newRow("encrypted") << listingOf({"Path = a.txt\nEncrypted = +"})
                               << "entry \"a.txt\" is encrypted";
    QTest::newRow("empty name") << listingOf({"Path = "}) << "an entry has no name";
    // Dashes followed by no entries give an empty archive. With no dashed line at all, the listing
    // counts as unreadable instead.
    QTest::newRow("no entries") << listingOf({}) << "the archive is empty";
    QTest::newRow("no listing") << "ERROR: cannot open"
                                << "the archive's listing could not be read";
}

// Each row is checked a second time with CRLF line ends, so the parser must treat both line ends
// alike.
void RulesTest::listing()
{
    QFETCH(QString, output);
    QFETCH(QString, problem);
    QCOMPARE(archiveListingProblem(parseArchiveListing(output)), problem);
    QCOMPARE(archiveListingProblem(parseArchiveListing(QString(output).replace("\n", "\r\n"))),
             problem);
}

// The value after "= " is kept whole, including inner blanks, and '+' is read as true for both
// Folder and Encrypted.
void RulesTest::listingFieldsAreRead()
{
    const ArchiveListing listing = parseArchiveListing(
        listingOf({"Path = sub\nFolder = +\nAttributes = D drwxr-xr-x\nEncrypted = -",
                   "Path = sub/a b.txt\nFolder = -\nAttributes = A -rw-r--r--\nEncrypted = +"}));
    QVERIFY(listing.readable);
    QCOMPARE(listing.entries.size(), 2);
    QCOMPARE(listing.entries[0].path, "sub");
    QVERIFY(listing.entries[0].folder);
    QCOMPARE(listing.entries[1].path, "sub/a b.txt");
    QCOMPARE(listing.entries[1].attributes, "A -rw-r--r--");
    QVERIFY(!listing.entries[1].folder);
    QVERIFY(listing.entries[1].encrypted);
}

// At most 10000 entries are allowed. The unpacked sizes are summed and may equal the free space
// but not exceed it. A free-space value of -1 means unknown and skips the size check. An empty
// Size counts as no bytes.
void RulesTest::listingLimits_data()
{
    QTest::addColumn<QStringList>("sizes");  // one entry each, as 7-Zip writes the size
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("problem");
    const auto copies = [](int n, const QString& size) {
        QStringList sizes;
        for (int i = 0; i < n; ++i)
            sizes << size;
        return sizes;
    };
    QTest::newRow("as many entries as allowed") << copies(10000, "0") << qint64(-1) << "";
    QTest::newRow("one entry too many")
        << copies(10001, "0") << qint64(-1)
        << "it holds 10001 entries, more than the 10000 an update may hold";
    QTest::newRow("as large as the free space")
        << QStringList {"600", "400", ""} << qint64(1000) << "";
    QTest::newRow("a byte larger than the free space")
        << QStringList {"600", "400"} << qint64(999)
        << "it unpacks to more than the 999 bytes free on the disk";
    // Three times 2^62 passes the largest qint64, so the sum must not wrap to a small or negative
    // value. qint64 max divided by 1048576 and rounded down is 8796093022207 MB.
    QTest::newRow("sizes that add up past any number")
        << copies(3, "4611686018427387904") << std::numeric_limits<qint64>::max()
        << "it unpacks to more than the 8796093022207 MB free on the disk";
    // The size does not fit in a qint64, yet it still counts as too large. 3 TiB is 3145728 MB.
    // Smaller free space, as in 999, is named in bytes.
    QTest::newRow("a size past any number")
        << QStringList {"18446744073709551615"} << qint64(3) * 1024 * 1024 * 1024 * 1024
        << "it unpacks to more than the 3145728 MB free on the disk";
    QTest::newRow("free space unknown") << QStringList {"18446744073709551615"} << qint64(-1)
                                        << "";
}

void RulesTest::listingLimits()
{
    QFETCH(QStringList, sizes);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, problem);
    QStringList entries;
    for (int i = 0; i < sizes.size(); ++i)
        entries << QString("Path = f%1\nFolder = -\nSize = %2").arg(i).arg(sizes[i]);
    const ArchiveListing listing = parseArchiveListing(listingOf(entries));
    // The parser must keep every entry, so the 10001-entry row is caught by the limit and not cut
    // short while parsing.
    QCOMPARE(listing.entries.size(), sizes.size());
    QCOMPARE(archiveLimitsProblem(listing, freeBytes), problem);
}

// Only an https address on the service's host is allowed, with the host compared in any case and
// on the default port, written out or not. A different scheme, port or host, including one that
// only starts with the service's name, is rejected. So are user info, a relative address and a
// file address.
void RulesTest::serviceHost_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("same host") << "https://api.example.com/files/a.zip" << true;
    QTest::newRow("host in other case, explicit default port")
        << "https://API.Example.com:443/files/a.zip" << true;
    QTest::newRow("http") << "http://api.example.com/files/a.zip" << false;
    QTest::newRow("other host") << "https://cdn.example.com/a.zip" << false;
    QTest::newRow("lookalike host") << "https://api.example.com.evil.net/a.zip" << false;
    QTest::newRow("other port") << "https://api.example.com:8443/a.zip" << false;
    QTest::newRow("user info") << "https://api.example.com@evil.net/a.zip" << false;
    QTest::newRow("user info on the host") << "https://x@api.example.com/a.zip" << false;
    QTest::newRow("relative") << "/files/a.zip" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
}

// A relative redirect is resolved against the address that answered, as QUrl::resolved does. A
// scheme-relative one keeps https but can name another host, which isOnServiceHost rejects in the
// other host row.
void RulesTest::relativeRedirectsResolve()
{
    const QUrl answered("https://api.example.com/files/a.zip");
    QCOMPARE(resolvedRedirect(answered, QUrl("b.zip")),
             QUrl("https://api.example.com/files/b.zip"));
    QCOMPARE(resolvedRedirect(answered, QUrl("/x/c.zip")), QUrl("https://api.example.com/x/c.zip"));
    QCOMPARE(resolvedRedirect(answered, QUrl("//cdn.example.com/c.zip")),
             QUrl("https://cdn.example.com/c.zip"));
}

void RulesTest::serviceHost()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // Rows with /files/ paths pass against this /korvath/ path, so the path takes no part in the
    // check.
    const QUrl service("https://api.example.com/korvath/get-last-version/");
    QCOMPARE(isOnServiceHost(QUrl(url), service), allowed);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(RulesTest)
#include "rules_test.moc"
