// Points of a map and the walking paths recorded in the account's settings.

#include "bot/walking_path.h"

#include <cmath>
#include <limits>

#include "setting_numbers.h"
#include "platform/log.h"

using platform::log::Subsystem;

double distance(const MapPoint& a, const MapPoint& b)
{
    // Differences taken in double so large coordinates cannot overflow: (0,0) to (3,4) gives 5.
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

// "12|34_56|78" gives (12,34) and (56,78); an empty text gives no points.
std::vector<MapPoint> parse_walking_path(const QString& path, QStringList* refused)
{
    std::vector<MapPoint> points;
    if (path.isEmpty())
        return points;
    // Each part separated by '_' needs exactly two '|' pieces, both whole numbers from 0 to
    // kLargestPosition; "5|x" or "1|2|3" is logged, added to `refused` and skipped.
    for (const QString& part : path.split(QLatin1Char('_'))) {
        const QStringList pieces = part.split(QLatin1Char('|'));
        const auto coordinate = [&pieces](int i) {
            return pieces.size() == 2 ? whole_number_in(pieces[i], 0, kLargestPosition)
                                      : std::nullopt;
        };
        const std::optional<int> x = coordinate(0);
        const std::optional<int> y = coordinate(1);
        if (!x || !y) {
            platform::log::debug(Subsystem::bot) << "Invalid point format: " << part.toStdString();
            // An empty part, as between the two underscores of "1|2__3|4", is skipped without
            // entering `refused`.
            if (refused && !part.isEmpty())
                refused->append(part);
            continue;
        }
        points.push_back({*x, *y});
        platform::log::debug(Subsystem::bot) << "(" << *x << ", " << *y << ")";
    }
    return points;
}

// Index of the nearest point, -1 for an empty list; the strict comparison keeps the earlier of two
// equally near points.
int nearest_point_index(const MapPoint& p, const std::vector<MapPoint>& points)
{
    int best = -1;
    double best_distance = std::numeric_limits<double>::max();
    for (size_t i = 0; i < points.size(); ++i) {
        const double d = distance(p, points[i]);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}
