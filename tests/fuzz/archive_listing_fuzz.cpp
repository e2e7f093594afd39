// 7-Zip's technical listing of a downloaded archive: an archive passes only when every
// entry is a plain file or folder that stays inside the installation folder.

#include <QString>
#include <QStringList>

#include "fuzz_support.h"
#include "updater/archive_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    const ArchiveListing listing = parseArchiveListing(output);
    if (!archiveListingProblem(listing).isEmpty())
        return 0;
    FUZZ_CHECK(listing.readable && !listing.entries.isEmpty());
    for (const ArchiveEntry& entry : listing.entries) {
        const QString path = QString(entry.path).replace(QLatin1Char('\\'), QLatin1Char('/'));
        FUZZ_CHECK(!path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1Char(':')));
        for (const QString& part : path.split(QLatin1Char('/')))
            FUZZ_CHECK(part != QLatin1String(".."));
        FUZZ_CHECK(!entry.encrypted && entry.symbolicLink.isEmpty() && entry.hardLink.isEmpty());
    }
    return 0;
}
