// Bringing the screen back to the plain game view: open windows, the refine popup and the
// refine window.

#include "bot/dunmarrow.h"

namespace {

struct UiWindow {
    const char* key;
    int flag_offset;  // added to add_chat
    int close_x;
    int close_y;
};

// In key order (upper-case keys first), the order in which they are closed.
constexpr UiWindow kWindows[] = {
    {"offset_C", 80, 583, 105},       {"offset_Hoi", 68, 981, 115},
    {"offset_M", 168, 506, 73},       {"offset_PVP", 384, 583, 105},
    {"offset_caidat", 148, 924, 86},  {"offset_chat", 0, 780, 400},
    {"offset_chinhtuyen", 332, 957, 103}, {"offset_cuahang", 32, 583, 105},
    {"offset_event", 344, 924, 104},  {"offset_mall", 240, 1008, 90},
    {"offset_master", 208, 1040, 86}, {"offset_party", 328, 908, 84},
    {"offset_tinhche", 40, 583, 105}, {"offset_tuido", 28, 1023, 102},
};

constexpr int kRefineWindowFlag = 40;

struct Point {
    int x;
    int y;
};

constexpr Point kRefinePopupPresses[] = {
    {535, 313}, {535, 431}, {535, 335}, {439, 258}, {535, 257}};

}  // namespace

void Dunmarrow::check_ui_windows()
{
    if (!has_serial())
        return;
    close_open_windows();
    close_refine_popup();
    clear_refine_window();
}

void Dunmarrow::close_open_windows()
{
    for (const UiWindow& window : kWindows) {
        if (stop)
            return;
        if (read_value<uint8_t>(&GameLayout::add_chat, window.flag_offset, {4}) == 1)
            tap(window.close_x, window.close_y, 1);
        wait_ms(50);
    }
}

void Dunmarrow::close_refine_popup()
{
    if (!is_refine_popup_open())
        return;
    for (const Point& press : kRefinePopupPresses) {
        if (stop)
            return;
        swipe(press.x, press.y - 30, press.x, press.y - 30, 500);
        wait_ms(500);
        if (!is_refine_popup_open())
            return;
    }
}

void Dunmarrow::clear_refine_window()
{
    for (int round = 0; round < 5 && !stop; ++round) {
        const std::optional<uint8_t> flag =
            read_value<uint8_t>(&GameLayout::add_chat, kRefineWindowFlag, {4});
        if (!flag)
            break;
        if (*flag != 1)
            continue;
        tap(583, 105, 1);
        wait_ms(500);
        if (read_value<uint8_t>(&GameLayout::add_chat, kRefineWindowFlag, {4}) != 1)
            continue;
        for (int x = 220; x <= 570 && !stop; x += 50) {
            tap(945, 539, 1);
            wait_ms(500);
            tap(x, 160, 1);
            wait_ms(500);
            if (!has_serial())
                continue;
            const std::optional<int32_t> selected =
                read_value<int32_t>(&GameLayout::add_idItemSelected, 0, {592});
            if (!selected) {
                log(QStringLiteral("Failed to read tui do"));
            } else if (*selected != 0) {
                tap(809, 487, 1);
                wait_ms(500);
            }
        }
    }
    wait_ms(50);
}
