// Walking paths recorded in the settings ("x|y_x|y_..."): every point read is one whole
// "x|y" piece of the text, and the nearest point is one of them.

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
    const auto points = Dunmarrow::parse_walking_path(path);
    FUZZ_CHECK(points.size() <= static_cast<size_t>(path.count(QLatin1Char('_')) + 1));
    for (const auto& p : points)
        FUZZ_CHECK(path.contains(QString::number(p.x)) && path.contains(QString::number(p.y)));

    const Dunmarrow::MapPoint here{points.empty() ? 0 : points.front().y, 7};
    const int nearest = Dunmarrow::nearest_point_index(here, points);
    FUZZ_CHECK(points.empty() ? nearest == -1 : nearest >= 0 && nearest < int(points.size()));
    return 0;
}
