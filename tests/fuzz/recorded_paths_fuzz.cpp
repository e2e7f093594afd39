// Walking paths recorded in the settings ("x|y_x|y_..."): at most one point per piece, every
// point on the game's maps (so no difference of two overflows), each non-empty piece either
// a point or refused, the points read back the same when written out again, and the nearest
// point is one of them.

#include <QtGlobal>

#include <cmath>

#include "bot/dunmarrow.h"
#include "fuzz_support.h"

namespace {

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silent), true);
    (void)quiet;
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    QStringList refused;
    const auto points = Dunmarrow::parse_walking_path(path, &refused);
    FUZZ_CHECK(points.size() <= static_cast<size_t>(path.count(QLatin1Char('_')) + 1));
    for (const auto& p : points)
        FUZZ_CHECK(p.x >= 0 && p.x <= Dunmarrow::kLargestPosition && p.y >= 0 &&
                   p.y <= Dunmarrow::kLargestPosition);
    if (!path.isEmpty()) {
        int pieces = 0;
        for (const QString& piece : path.split(QLatin1Char('_')))
            pieces += piece.isEmpty() ? 0 : 1;
        FUZZ_CHECK(points.size() + static_cast<size_t>(refused.size()) == static_cast<size_t>(pieces));
    }
    // The points read are what they say: written out again, they read back the same.
    QStringList written;
    for (const auto& p : points)
        written << QString::number(p.x) + QLatin1Char('|') + QString::number(p.y);
    const auto again = Dunmarrow::parse_walking_path(written.join(QLatin1Char('_')));
    FUZZ_CHECK(again.size() == points.size());
    for (size_t i = 0; i < points.size() && i < again.size(); ++i)
        FUZZ_CHECK(again[i].x == points[i].x && again[i].y == points[i].y);

    const Dunmarrow::MapPoint here{points.empty() ? 0 : points.front().y, 7};
    const int nearest = Dunmarrow::nearest_point_index(here, points);
    FUZZ_CHECK(points.empty() ? nearest == -1 : nearest >= 0 && nearest < int(points.size()));
    return 0;
}
