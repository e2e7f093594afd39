#pragma once
// Points of a map, and the walking paths recorded in the account's settings.

#include <QString>
#include <QStringList>

#include <vector>

struct MapPoint {
    int x = 0;
    int y = 0;
    bool operator==(const MapPoint& o) const { return x == o.x && y == o.y; }
};

// Map coordinates of the game run from 1 to this; 0 stands for no point.
inline constexpr int kLargestPosition = 19999;

// "x|y" points joined by "_"; parts that are not two whole numbers from 0 to
// kLargestPosition are skipped with a console line, and the non-empty ones among them go
// to `refused`.
std::vector<MapPoint> parse_walking_path(const QString& path, QStringList* refused = nullptr);
// The index of the point nearest to `p`; -1 when there is none.
int nearest_point_index(const MapPoint& p, const std::vector<MapPoint>& points);
double distance(const MapPoint& a, const MapPoint& b);
