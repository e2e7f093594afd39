// The updater's outside texts: the latest-version reply, and the archive name taken from a
// Content-Disposition header or the download URL. Whatever arrives, the archive is saved
// under a plain name inside the installation folder.

#include <fuzzer/FuzzedDataProvider.h>

#include <QRegularExpression>

#include "fuzz_support.h"
#include "updater/file_names.h"
#include "updater/update_reply.h"

namespace {

void check_archive_name(const QString& offered)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*\\.(zip|7z)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString name = archiveFileName(offered, {QStringLiteral("Velmora.exe")});
    FUZZ_CHECK(name == kDefaultArchiveName || (isPlainFileName(name) && plain.match(name).hasMatch()));
    FUZZ_CHECK(name.compare(QStringLiteral("Velmora.exe"), Qt::CaseInsensitive) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    UpdateReplyFields fields;
    fields.sha256 = QStringLiteral("old");
    const ReplyReading reading = readUpdateReply(body, fields);
    FUZZ_CHECK(reading.ok() || !reading.message.isEmpty());

    FuzzedDataProvider data(bytes, size);
    const std::string header = data.ConsumeRandomLengthString(256);
    const std::string url = data.ConsumeRemainingBytesAsString();
    check_archive_name(contentDispositionFileName(QByteArray::fromStdString(header)));
    const QString last = lastPathPart(QString::fromStdString(url));
    FUZZ_CHECK(!last.contains(QLatin1Char('/')));
    check_archive_name(last);
    return 0;
}
