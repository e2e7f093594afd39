/*
 * Computes the screen rectangles for the emulator windows: a single shared rectangle when they are
 * combined, or a grid of equal cells filled column by column when they are sorted.
 */
#include "window_arrangement.h"

#include <algorithm>

namespace arrangement {

std::string instance_title(int row)
{
    return "Wexa(" + std::to_string(row) + ")";
}

platform::ScreenRect combined_rect(int x, int y)
{
    return {x, y, combined_width, combined_height};
}

int windows_in_column(const QString& stored)
{
    bool ok = false;
    const int n = stored.trimmed().toInt(&ok);
    // Text that is not a number, and any count below 1 (such as "0" or "-2"), falls back to the
    // default.
    return ok && n >= 1 ? n : default_windows_in_column;
}

std::vector<platform::ScreenRect> sorted_rects(const platform::ScreenRect& work_area,
                                               int per_column, int count, bool size_known)
{
    const int n = std::max(1, per_column);
    int height = default_sorted_height;
    int width = default_sorted_width;
    if (size_known) {
        // A tiny work area still gives windows of at least one pixel.
        height = std::max(1, (work_area.height - gap * (n + 1)) / n);
        width = static_cast<int>(height * aspect_ratio);
    }
    std::vector<platform::ScreenRect> places;
    places.reserve(static_cast<size_t>(std::max(0, count)));
    for (int j = 0; j < count; ++j) {
        // With those sizes, window j = 5 lands in column 5 / 4 = 1 and row 5 % 4 = 1, at work-area
        // offset (416 + 5, 248 + 5) = (421, 253).
        places.push_back({work_area.x + (width + gap) * (j / n) + gap,
                          work_area.y + (height + gap) * (j % n) + gap, width, height});
    }
    return places;
}

}  // namespace arrangement
