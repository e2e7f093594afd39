// The game's rules: which screen shows what, and what a touch does there.

#include "gamesim/game_rules.h"

#include <cstdlib>

namespace gamesim {
namespace {

// Truncation of scaled pixels moves a point by a pixel or two.
constexpr int kHitTolerance = 3;

bool hits(ScreenPoint at, ScreenPoint target)
{
    return std::abs(at.x - target.x) <= kHitTolerance && std::abs(at.y - target.y) <= kHitTolerance;
}

// Server selection: the button that opens the server's popup, the sub-server grid and the
// server-full popup's button, which wants a long press.
const ScreenPoint kServerButton = tap_point(536, 300);
const ScreenPoint kServerFullOk = swipe_point(531, 339);
constexpr int kLongPressMs = 300;

ScreenPoint subserver_button(int number)
{
    return tap_point(number % 2 == 1 ? 520 : 740, 200 + 65 * ((number - 1) / 2));
}

// Character selection: five slots and the enter button.
ScreenPoint character_slot_button(int index) { return tap_point(890, 164 + 58 * index); }
const ScreenPoint kEnterButton = tap_point(833, 555);

// The world: the menu with its bag entry and its button back to the character selection,
// the chat, and the bag grid.
const ScreenPoint kMenuButton = tap_point(54, 61);
const ScreenPoint kMenuBag = tap_point(177, 110);
const ScreenPoint kMenuLeaveWorld = tap_point(264, 589);
const ScreenPoint kChatButton = tap_point(266, 576);
const ScreenPoint kChatInput = tap_point(694, 83);
const ScreenPoint kChatSend = tap_point(783, 84);
const ScreenPoint kDeselect = tap_point(945, 539);

// The five press points of the refine popup.
const ScreenPoint kRefinePopupPoints[] = {tap_point(535, 313), tap_point(535, 431),
                                          tap_point(535, 335), tap_point(439, 258),
                                          tap_point(535, 257)};

// The bag cell under a point: cells are 50 by 35 around the slot centres.
int bag_slot_at(ScreenPoint at)
{
    const ScreenPoint first = tap_point(660, 160);
    const int dx = at.x - first.x + 25;
    const int dy = at.y - first.y + 17;
    if (dx < 0 || dy < 0)
        return -1;
    const int column = dx / 50;
    const int row = dy / 35;
    if (column >= kBagColumns || row >= kBagRows)
        return -1;
    return row * kBagColumns + column;
}

bool covers(const BagItem& item, int slot)
{
    const int row = slot / kBagColumns;
    const int column = slot % kBagColumns;
    return row >= item.first_row && row <= item.last_row && column >= item.first_column &&
           column <= item.last_column;
}

}  // namespace

ScreenPoint tap_point(int x, int y) { return {x, y - 30}; }
ScreenPoint swipe_point(int x, int y) { return {x, y}; }

const std::vector<GameWindow>& game_windows()
{
    static const std::vector<GameWindow> windows = {
        {"offset_C", 80, tap_point(583, 105)},
        {"offset_Hoi", 68, tap_point(981, 115)},
        {"offset_M", 168, tap_point(506, 73)},
        {"offset_PVP", 384, tap_point(583, 105)},
        {"offset_caidat", 148, tap_point(924, 86)},
        {"offset_chat", 0, tap_point(780, 400)},
        {"offset_chinhtuyen", 332, tap_point(957, 103)},
        {"offset_cuahang", 32, tap_point(583, 105)},
        {"offset_event", 344, tap_point(924, 104)},
        {"offset_mall", 240, tap_point(1008, 90)},
        {"offset_master", 208, tap_point(1040, 86)},
        {"offset_party", 328, tap_point(908, 84)},
        {"offset_tinhche", 40, tap_point(583, 105)},
        {"offset_tuido", 28, tap_point(1023, 102)},
    };
    return windows;
}

const GameWindow* find_game_window(const std::string& key)
{
    for (const auto& w : game_windows()) {
        if (key == w.key)
            return &w;
    }
    return nullptr;
}

Game::Game(Character character) : character_(std::move(character)) {}

void Game::start()
{
    force_stop();
    screen_ = Screen::ServerSelection;
}

void Game::force_stop()
{
    screen_ = Screen::Launcher;
    server_popup_ = false;
    server_full_popup_ = false;
    subserver_ = 0;
    selected_slot_ = 0;
    windows_.clear();
    refine_popup_ = false;
    refine_presses_ = 0;
    menu_open_ = false;
    chat_input_ = false;
    chat_draft_.clear();
    selected_item_ = -1;
}

int Game::map_id() const
{
    switch (screen_) {
    case Screen::Launcher: return -1;
    case Screen::ServerSelection: return kServerSelectionMap;
    case Screen::CharacterSelection: return events_.character_selection_map;
    case Screen::World: return character_.map_id;
    }
    return -1;
}

bool Game::window_open(const std::string& key) const
{
    const auto it = windows_.find(key);
    return it != windows_.end() && it->second;
}

void Game::open_window(const std::string& key)
{
    if (find_game_window(key))
        windows_[key] = true;
}

int Game::slot_value(int slot) const
{
    for (const auto& item : bag_) {
        if (covers(item, slot))
            return item.value;
    }
    return 0;
}

int Game::item_total() const { return static_cast<int>(bag_.size()) + events_.item_total_offset; }

const BagItem* Game::selected_item() const
{
    return selected_item_ >= 0 && selected_item_ < static_cast<int>(bag_.size())
               ? &bag_[selected_item_]
               : nullptr;
}

void Game::tap(ScreenPoint at)
{
    switch (screen_) {
    case Screen::Launcher: return;
    case Screen::ServerSelection: tap_server_selection(at); return;
    case Screen::CharacterSelection: tap_character_selection(at); return;
    case Screen::World: tap_world(at); return;
    }
}

void Game::press(ScreenPoint at, ScreenPoint to, int duration_ms)
{
    if (!hits(to, at)) {
        tap(to);  // a real swipe ends where it lifts; nothing here scrolls yet
        return;
    }
    if (duration_ms < kLongPressMs) {
        tap(at);
        return;
    }
    if (screen_ == Screen::ServerSelection && server_full_popup_ && hits(at, kServerFullOk)) {
        server_full_popup_ = false;
        return;
    }
    if (screen_ == Screen::World && refine_popup_) {
        for (const ScreenPoint& p : kRefinePopupPoints) {
            if (hits(at, p)) {
                if (++refine_presses_ >= events_.refine_popup_presses)
                    refine_popup_ = false;
                return;
            }
        }
    }
    tap(at);
}

void Game::input_text(const std::string& text)
{
    if (screen_ != Screen::World || !chat_input_)
        return;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            chat_draft_ += ' ';
            ++i;
        } else {
            chat_draft_ += text[i];
        }
    }
}

void Game::tap_server_selection(ScreenPoint at)
{
    if (server_full_popup_)
        return;  // the popup takes every touch until it is pressed away
    if (!server_popup_) {
        if (hits(at, kServerButton))
            server_popup_ = true;
        return;
    }
    for (int number = 1; number <= 12; ++number) {
        if (!hits(at, subserver_button(number)))
            continue;
        subserver_ = number;
        if (events_.server_full_times > 0) {
            --events_.server_full_times;
            server_full_popup_ = true;
            return;
        }
        server_popup_ = false;
        selected_slot_ = 0;
        screen_ = Screen::CharacterSelection;
        return;
    }
}

void Game::tap_character_selection(ScreenPoint at)
{
    for (int index = 0; index < 5; ++index) {
        if (hits(at, character_slot_button(index))) {
            selected_slot_ = index;
            return;
        }
    }
    if (hits(at, kEnterButton) && selected_slot_ == character_.slot - 1)
        enter_world();
}

void Game::enter_world()
{
    screen_ = Screen::World;
    windows_.clear();
    menu_open_ = false;
    chat_input_ = false;
    selected_item_ = -1;
    ++world_entries_;
}

void Game::tap_world(ScreenPoint at)
{
    // An open window's close point closes it (the first open one, in key order).
    for (const GameWindow& w : game_windows()) {
        if (window_open(w.key) && hits(at, w.close)) {
            if (std::string(w.key) == "offset_tinhche" && events_.refine_window_sticks)
                return;
            windows_[w.key] = false;
            if (std::string(w.key) == "offset_chat")
                chat_input_ = false;
            if (std::string(w.key) == "offset_tuido")
                selected_item_ = -1;
            return;
        }
    }
    if (menu_open_) {
        menu_open_ = false;
        if (hits(at, kMenuBag)) {
            windows_["offset_tuido"] = true;
            selected_item_ = -1;
        } else if (hits(at, kMenuLeaveWorld)) {
            force_stop();
            screen_ = Screen::CharacterSelection;
            selected_slot_ = character_.slot - 1;
        }
        return;
    }
    if (hits(at, kMenuButton)) {
        menu_open_ = true;
        return;
    }
    if (window_open("offset_chat")) {
        if (hits(at, kChatInput)) {
            chat_input_ = true;
        } else if (hits(at, kChatSend) && chat_input_) {
            sent_chat_.push_back(chat_draft_);
            chat_draft_.clear();
            chat_input_ = false;
        }
        return;
    }
    if (hits(at, kChatButton)) {
        windows_["offset_chat"] = true;
        return;
    }
    if (window_open("offset_tuido")) {
        if (hits(at, kDeselect)) {
            selected_item_ = -1;
            return;
        }
        const int slot = bag_slot_at(at);
        if (slot < 0)
            return;
        selected_item_ = -1;
        for (std::size_t i = 0; i < bag_.size(); ++i) {
            if (covers(bag_[i], slot))
                selected_item_ = static_cast<int>(i);
        }
    }
}

}  // namespace gamesim
