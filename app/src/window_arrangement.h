#pragma once
// Where the emulator windows go when they are combined at one point or sorted into
// columns of the work area. Pure geometry: the movers carry it out.

#include <QString>

#include <string>
#include <vector>

#include "platform/desktop_windows.h"

namespace arrangement {

inline constexpr int combined_width = 800;
inline constexpr int combined_height = 450;
inline constexpr int default_sorted_width = 1067;
inline constexpr int default_sorted_height = 630;
inline constexpr double aspect_ratio = 1.6936507936507936;  // 1067 / 630
inline constexpr int gap = 5;
inline constexpr int default_windows_in_column = 4;

// The window title of account row `row` (1-based), "Wexa(<row>)".
std::string instance_title(int row);

// Every window stacked at (x, y) with the combined size.
platform::ScreenRect combined_rect(int x, int y);

// The windows per column: the stored text as a number of at least 1, else the default.
int windows_in_column(const QString& stored);

// The places of `count` windows, column by column from the work area's top-left corner,
// `per_column` (at least 1) in each. The size follows the work area when `size_known`
// (the first window's rectangle could be read), else the default size.
std::vector<platform::ScreenRect> sorted_rects(const platform::ScreenRect& work_area,
                                               int per_column, int count, bool size_known);

}  // namespace arrangement
