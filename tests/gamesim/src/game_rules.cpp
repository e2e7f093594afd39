// The game's rules: which screen shows what, and what a touch does there.

#include "gamesim/game_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gamesim {
namespace {

// Truncation of scaled pixels moves a point by a pixel or two.
constexpr int kHitTolerance = 3;

// A touch hits a target when it lies within kHitTolerance on both axes, so the target is a 7 by 7
// pixel square: against (536, 270), a touch at (539, 267) hits and one at (540, 270) misses.
bool hits(ScreenPoint at, ScreenPoint target)
{
    return std::abs(at.x - target.x) <= kHitTolerance && std::abs(at.y - target.y) <= kHitTolerance;
}

// Server selection: the button that opens the server's popup, the sub-server grid and the
// server-full popup's button, which wants a long press.
const ScreenPoint kServerButton = tap_point(536, 300);
// Built with swipe_point, not tap_point, because only press() tests it, and press() compares the
// raw swipe coordinates.
const ScreenPoint kServerFullOk = swipe_point(531, 339);
// A press that starts and ends on the same spot and lasts at least this long is a long press in
// press(); a shorter one is a plain tap.
constexpr int kLongPressMs = 300;

ScreenPoint subserver_button(int number)
{
    // Odd numbers sit in the left column at x 520 and even numbers in the right at 740, with each
    // pair of numbers 65 pixels lower: number 3 gives tap_point(520, 265), which is (520, 235),
    // and number 12 gives tap_point(740, 525).
    return tap_point(number % 2 == 1 ? 520 : 740, 200 + 65 * ((number - 1) / 2));
}

// Character selection: five slots and the enter button.
ScreenPoint character_slot_button(int index) { return tap_point(890, 164 + 58 * index); }
// character_slot_button places slots 58 pixels apart from 164, so index 2 is tap_point(890, 280),
// which is (890, 250).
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
const ScreenPoint kMenuMove = tap_point(375, 186);
const ScreenPoint kWorldMapButton = tap_point(912, 171);
const ScreenPoint kWorldMapClose = tap_point(955, 117);
const ScreenPoint kWorldMapTab = tap_point(114, 202);  // the tab of the map shown: no walk

// The five press points of the refine popup.
const ScreenPoint kRefinePopupPoints[] = {tap_point(535, 313), tap_point(535, 431),
                                          tap_point(535, 335), tap_point(439, 258),
                                          tap_point(535, 257)};

// The bag cell under a point: cells are 50 by 35 around the slot centres.
int bag_slot_at(ScreenPoint at)
{
    // The offsets of 25 and 17 put the first slot's centre in the middle of its 50 by 35 cell, so
    // integer division then gives the column and row: a point 30 right and 20 below the first
    // centre gives dx 55 and dy 37, which is column 1, row 1.
    const ScreenPoint first = tap_point(660, 160);
    const int dx = at.x - first.x + 25;
    const int dy = at.y - first.y + 17;
    // Negative offsets are rejected before dividing, because integer division truncates toward
    // zero and a dx of -10 would otherwise count as column 0.
    if (dx < 0 || dy < 0)
        return -1;
    const int column = dx / 50;
    const int row = dy / 35;
    if (column >= kBagColumns || row >= kBagRows)
        return -1;
    // Slots are numbered row by row, and covers() and put_in_bag() take the row and column back
    // out of them the same way.
    return row * kBagColumns + column;
}

// The world map shows the whole map: a tap at a fraction of the screen walks to that
// fraction of its 256 by 256 cells, except near a marked place, which it walks to exactly.
struct WorldMarker {
    // The marker applies only on this map, and fx and fy are fractions of the reference screen,
    // not pixels.
    int map_id;
    float fx;
    float fy;
    MapPoint place;
};
const WorldMarker kWorldMarkers[] = {
    {kShopMap, 0.528f, 0.361f, kShopCounter},
    {kRefineMap, 0.465f, 0.373f, kRefineCounter},
};
// A tap within 0.02 of a marker's fractions on both axes snaps to the marker's exact place.
constexpr float kMarkerReach = 0.02f;
constexpr int kMapCells = 256;

MapPoint world_map_place(int map_id, ScreenPoint at)
{
    // Fractions of the reference screen, not of the device, because callers pass points that
    // to_screen has already scaled.
    const float fx = static_cast<float>(at.x) / kReferenceWidth;
    const float fy = static_cast<float>(at.y) / kReferenceHeight;
    for (const WorldMarker& m : kWorldMarkers) {
        if (m.map_id == map_id && std::abs(m.fx - fx) <= kMarkerReach &&
            std::abs(m.fy - fy) <= kMarkerReach)
            return m.place;
    }
    // With no marker near, the fractions scale to cells and are truncated: a tap at half the width
    // and a quarter of the height gives cell (128, 64).
    return {static_cast<int>(fx * kMapCells), static_cast<int>(fy * kMapCells)};
}

// The joystick: a drag that starts on its pad walks; the pad is large.
const ScreenPoint kJoystick = swipe_point(530, 345);
// A drag only walks when it starts within 25 pixels of kJoystick on each axis; kJoystick is a
// swipe_point because drags come from press() with raw coordinates.
constexpr int kJoystickReach = 25;

// The map direction of a drag on the joystick: the screen turned by 45 degree steps.
// Right walks +x +y, down +x, down-left -y, and so on round the circle.
std::pair<int, int> joystick_direction(ScreenPoint from, ScreenPoint to)
{
    static const std::pair<int, int> kDirections[8] = {{1, 1},   {1, 0},  {1, -1}, {0, -1},
                                                       {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
    // atan2 gives 0 for a drag to the right and +pi/2 for a drag down, because screen y grows
    // downward.
    const double angle = std::atan2(to.y - from.y, to.x - from.x);  // screen y points down
    constexpr double kEighthTurn = 3.14159265358979323846 / 4;  // M_PI is POSIX only
    // Rounding to the nearest eighth turn gives a sector from -4 to 4: a drag straight up has
    // angle -pi/2, so sector -2, and a drag right gives sector 0, so (1, 1).
    const int sector = static_cast<int>(std::lround(angle / kEighthTurn));
    // The double modulo maps negative sectors into 0..7: -2 becomes 6, so up walks (-1, 1); -4 and
    // 4 both become 4, so left walks (-1, -1); down is sector 2, so (1, -1).
    return kDirections[((sector % 8) + 8) % 8];
}

// The counters' buttons and the shop's goods.
const ScreenPoint kShopOpen = tap_point(682, 256);
const ScreenPoint kRefineOpen = tap_point(663, 253);
const ScreenPoint kSellOrMove = tap_point(801, 489);   // sells, or moves to and from the refine slot
const ScreenPoint kRefineConfirm = swipe_point(436, 246);  // a long press refines
const ScreenPoint kRefineSlot = tap_point(216, 157);
const ScreenPoint kShopDeselect = tap_point(996, 535);
const ScreenPoint kBuy = tap_point(808, 542);
// A good's value is what slot_value() later reports for its cell, and it must be non-zero for
// put_in_bag() to count that cell as taken.
struct ShopGood {
    ScreenPoint at;
    const char* name;
    int value;
};
const ShopGood kShopGoods[] = {
    {tap_point(471, 160), "Mana Potion", 201},
    {tap_point(319, 160), "Healing Potion", 202},
};
// The character must stand within 2 cells of a counter on both axes for at_counter() to accept it.
constexpr int kCounterReach = 2;

bool covers(const BagItem& item, int slot)
{
    // Items can span several cells: an item with rows 1 to 2 and columns 3 to 4 covers all four of
    // those slots, with both bounds inclusive.
    const int row = slot / kBagColumns;
    const int column = slot % kBagColumns;
    return row >= item.first_row && row <= item.last_row && column >= item.first_column &&
           column <= item.last_column;
}

}  // namespace

// Tap points are given 30 pixels below where they hit: tap_point(536, 300) is (536, 270).
// swipe_point keeps its coordinates unchanged.
ScreenPoint tap_point(int x, int y) { return {x, y - 30}; }
ScreenPoint swipe_point(int x, int y) { return {x, y}; }

const std::vector<GameWindow>& game_windows()
{
    // Each entry holds a key, a number and the point that closes the window. tap_world() checks
    // the entries in this order, so where several open windows share a close point, as four do at
    // tap_point(583, 105), the first one listed closes. The vector is built once, so
    // find_game_window() can hand out pointers into it.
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
    // A linear search; an unknown key gives nullptr, which open_window() and set_window() use to
    // ignore keys missing from the table.
    for (const auto& w : game_windows()) {
        if (key == w.key)
            return &w;
    }
    return nullptr;
}

// rng_, which drives auto-hunt drift, and arrival_rng_, which drives teleport spread, start from
// the same seed, so one instance number always replays the same moves.
Game::Game(Character character, unsigned seed)
    : character_(std::move(character)), rng_(seed), arrival_rng_(seed)
{
}

void Game::start()
{
    // force_stop() runs first, so a restart clears every popup, window and movement before showing
    // the server selection.
    force_stop();
    screen_ = Screen::ServerSelection;
}

void Game::force_stop()
{
    // Only the session is reset; the character's map and position, the bag, events_ and the
    // counters survive a stop.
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
    selection_ = Selection::None;
    walk_.reset();
    auto_walk_.reset();
    world_map_ = false;
    auto_hunt_ = false;
    if (refine_slot_) {
        // put_in_bag() takes the first free place that fits; when none fits, it adds nothing.
        put_in_bag(*refine_slot_);  // a restart gives the item back
        refine_slot_.reset();
    }
}

int Game::map_id() const
{
    // The map follows the screen: -1 at the launcher, a fixed map at server selection, a map set
    // in events_ at character selection, and the character's own map in the world.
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
    // A key missing from windows_ counts as closed, so windows_.clear() closes every window at
    // once.
    return it != windows_.end() && it->second;
}

void Game::open_window(const std::string& key)
{
    if (find_game_window(key))
        windows_[key] = true;
}

int Game::slot_value(int slot) const
{
    // Returns the value of the first item covering the slot, or 0 for an empty slot; put_in_bag()
    // treats 0 as free.
    for (const auto& item : bag_) {
        if (covers(item, slot))
            return item.value;
    }
    return 0;
}

// Counts bag entries, not the quantities inside stacks, plus events_.item_total_offset.
int Game::item_total() const { return static_cast<int>(bag_.size()) + events_.item_total_offset; }

const BagItem* Game::selected_item() const
{
    switch (selection_) {
    case Selection::None: return nullptr;
    case Selection::Bag:
        // The index is bounds-checked because selling, refining and merging erase bag entries.
        return selected_item_ >= 0 && selected_item_ < static_cast<int>(bag_.size())
                   ? &bag_[static_cast<std::size_t>(selected_item_)]
                   : nullptr;
    case Selection::RefineSlot: return refine_slot_ ? &*refine_slot_ : nullptr;
    // A shop selection always yields shop_item_, even when no good has been picked since the
    // start.
    case Selection::Shop: return &shop_item_;
    }
    return nullptr;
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
    // Start and end points that do not hit each other make a swipe: in the world it is a drag, and
    // anywhere else it acts as a tap where the finger lifts.
    if (!hits(to, at)) {
        if (screen_ == Screen::World)
            drag(at, to, duration_ms);
        else
            tap(to);  // a swipe ends where it lifts; nothing before the world scrolls
        return;
    }
    // A same-spot press shorter than kLongPressMs is a tap. For example, (531, 339) held for 500
    // ms closes the server-full popup, while held for 200 ms it becomes a tap, which the popup
    // swallows.
    if (duration_ms < kLongPressMs) {
        tap(at);
        return;
    }
    if (screen_ == Screen::ServerSelection && server_full_popup_ && hits(at, kServerFullOk)) {
        server_full_popup_ = false;
        return;
    }
    // The refine confirm is checked before the refine popup, and it needs an item in the refine
    // slot; refine_press() further needs the refine window to be open.
    if (screen_ == Screen::World && hits(at, kRefineConfirm) && refine_slot_) {
        refine_press();
        return;
    }
    if (screen_ == Screen::World && refine_popup_) {
        for (const ScreenPoint& p : kRefinePopupPoints) {
            if (hits(at, p)) {
                // Each long press on any of the five popup points counts. With
                // refine_popup_presses set to 3, the third press closes the popup, and a value of
                // 1 or less closes it at once. refine_presses_ goes back to 0 only in
                // force_stop().
                if (++refine_presses_ >= events_.refine_popup_presses)
                    refine_popup_ = false;
                return;
            }
        }
    }
    // A long press that matches none of the cases above acts as a tap at its start point.
    tap(at);
}

void Game::input_text(const std::string& text)
{
    // Text only reaches the draft in the world while the chat input is active; anywhere else it is
    // dropped.
    if (screen_ != Screen::World || !chat_input_)
        return;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each "%s" pair becomes one space and every other character is kept: "hi%sall" gives "hi
        // all", and a lone trailing '%' stays as it is.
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
    // The sub-server grid is reached in stages: the server button opens the popup, then a grid tap
    // picks a number from 1 to 12.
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
        // Each pick while server_full_times is above 0 uses one up and shows the full popup, but
        // still records the number. With 2, the first two picks are refused and the third enters
        // character selection.
        if (events_.server_full_times > 0) {
            --events_.server_full_times;
            server_full_popup_ = true;
            return;
        }
        server_popup_ = false;
        // Slot index 0 is preselected, so a character in slot 1 can enter without first tapping a
        // slot.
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
    // character_.slot counts from 1, so a character in slot 3 enters only after index 2 has been
    // selected.
    if (hits(at, kEnterButton) && selected_slot_ == character_.slot - 1)
        enter_world();
}

void Game::enter_world()
{
    // Walking, auto-hunt and the refine slot are left as they were; each entry adds one to
    // world_entries_.
    screen_ = Screen::World;
    windows_.clear();
    menu_open_ = false;
    chat_input_ = false;
    selected_item_ = -1;
    selection_ = Selection::None;
    ++world_entries_;
}

void Game::tap_world(ScreenPoint at)
{
    // An open window's close point closes it (the first open one, in key order).
    for (const GameWindow& w : game_windows()) {
        // Taps are tried in a fixed order, and each branch that takes one returns: window close
        // points, the world map, the move list, the open menu, the menu button, the chat, the chat
        // button, the counters, the bag, and last the world map button.
        if (window_open(w.key) && hits(at, w.close)) {
            // When events_.refine_window_sticks is set, the refine window's close point swallows
            // the tap and the window stays open.
            if (std::string(w.key) == "offset_tinhche" && events_.refine_window_sticks)
                return;
            windows_[w.key] = false;
            // Closing the chat ends typing, and closing the bag drops the selection, so no later
            // tap acts on a hidden item.
            if (std::string(w.key) == "offset_chat")
                chat_input_ = false;
            if (std::string(w.key) == "offset_tuido")
                selection_ = Selection::None;
            return;
        }
    }
    if (world_map_) {
        // While the map shows, every tap is taken: close hides it, the tab does nothing, and any
        // other point starts an auto-walk to the place it maps to.
        if (hits(at, kWorldMapClose))
            world_map_ = false;
        else if (!hits(at, kWorldMapTab))
            start_auto_walk(world_map_place(character_.map_id, at));
        return;
    }
    if (window_open("offset_M")) {
        for (const MoveListRow& row : move_list()) {
            // Rows whose scroll differs from move_scroll_ by 1 or more are skipped; the others
            // respond at x 150 and their own list_y. A tap that matches no row falls through to
            // the later checks.
            if (std::abs(row.scroll - move_scroll_) < 1.0f && hits(at, tap_point(150, row.list_y))) {
                teleport(row);
                return;
            }
        }
    }
    // Any tap closes the open menu; only its three entries do anything more.
    if (menu_open_) {
        menu_open_ = false;
        if (hits(at, kMenuBag)) {
            windows_["offset_tuido"] = true;
            selection_ = Selection::None;
        } else if (hits(at, kMenuMove)) {
            windows_["offset_M"] = true;
        } else if (hits(at, kMenuLeaveWorld)) {
            // Leaving the world runs force_stop(), which resets the session and returns the refine
            // item to the bag, then shows the character selection with the character's own slot
            // selected, so Enter works at once.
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
    // While the chat is open, it takes every tap. Send needs the input to be active and records
    // the draft even when it is empty.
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
    // Counter buttons are tried before the bag, so where they overlap a bag slot, the counter
    // wins.
    if (tap_counters(at) || tap_bag(at))
        return;
    if (hits(at, kWorldMapButton))
        world_map_ = true;
}

// ---- The world: time, walking, auto-hunt, teleport, kills --------------------------------

const std::vector<MoveListRow>& move_list()
{
    // Built once. Loren_Market and Elbeland arrive at their gates, and every other row arrives at
    // kDefaultArrival. Several names share one map id.
    static const std::vector<MoveListRow> rows = {
        {"Arena", 6, 0, 140, kDefaultArrival},
        {"Loren_Market", kRefineMap, 0, 180, kRefineGate},
        {"Lorencia", kTownMap, 0, 220, kDefaultArrival},
        {"Noria", 3, 0, 260, kDefaultArrival},
        {"Elbeland", kShopMap, 0, 300, kShopGate},
        {"Elbeland 2", kShopMap, 0, 340, kDefaultArrival},
        {"Elbeland 3", kShopMap, 0, 380, kDefaultArrival},
        {"Devias", 2, 0, 420, kDefaultArrival},
        {"Devias 2", 2, 0, 460, kDefaultArrival},
        {"Devias 3", 2, 0, 500, kDefaultArrival},
        {"Devias 4", 2, 83, 140, kDefaultArrival},
        {"Dungeon", 1, 83, 180, kDefaultArrival},
        {"Dungeon 2", 1, 83, 220, kDefaultArrival},
        {"Dungeon 3", 1, 83, 260, kDefaultArrival},
        {"Barracks", 41, 83, 300, kDefaultArrival},
        {"Refuge", 41, 83, 340, kDefaultArrival},
        {"Losttower", 4, 83, 380, kDefaultArrival},
        {"Losttower 2", 4, 83, 420, kDefaultArrival},
        {"Losttower 4", 4, 83, 460, kDefaultArrival},
        {"Losttower 6", 4, 83, 500, kDefaultArrival},
        {"Losttower 7", 4, 167, 140, kDefaultArrival},
        {"Atlans", 7, 167, 180, kDefaultArrival},
        {"Atlans 2", 7, 167, 220, kDefaultArrival},
        {"Atlans 3", 7, 167, 260, kDefaultArrival},
        {"Tarkan", 8, 167, 300, kDefaultArrival},
        {"Tarkan 2", 8, 167, 340, kDefaultArrival},
        {"Icarus", 10, 167, 380, kDefaultArrival},
        {"Aida", 33, 167, 420, kDefaultArrival},
        {"Aida 2", 33, 167, 460, kDefaultArrival},
        {"Crywolf", 34, 167, 500, kDefaultArrival},
        {"Kanturu Ruin", 37, 251, 140, kDefaultArrival},
        {"Kanturu Ruin2", 37, 251, 180, kDefaultArrival},
        {"Kanturu Ruin Island", 37, 251, 220, kDefaultArrival},
        {"Kanturu Remain", 38, 251, 260, kDefaultArrival},
        {"Karutan", 38, 251, 300, kDefaultArrival},
        {"Karutan2", 38, 251, 340, kDefaultArrival},
        {"Raklion", 57, 251, 380, kDefaultArrival},
        {"Swamp of Calmness", 56, 251, 420, kDefaultArrival},
        {"Vulcanus", 63, 251, 460, kDefaultArrival},
        {"LandOfTrails", 100, 251, 500, kDefaultArrival},
    };
    return rows;
}

void Game::set_window(const std::string& key, bool open)
{
    // Like open_window(), keys missing from game_windows() are ignored, but this one can also
    // close a window.
    if (find_game_window(key))
        windows_[key] = open;
}

void Game::set_position(MapPoint p)
{
    character_.pos_x = p.x;
    character_.pos_y = p.y;
}

bool Game::advance(std::int64_t now_ms)
{
    // Time only moves forward: an equal or earlier time changes nothing and returns false.
    if (now_ms <= now_)
        return false;
    now_ = now_ms;
    // The clock is recorded on every screen, but movement happens only in the world.
    if (screen_ != Screen::World)
        return false;
    // All three steps are stored before the ||, so each one runs on every advance. The result
    // tells whether the position changed.
    const bool walked = advance_walk();
    const bool auto_walked = advance_auto_walk();
    const bool drifted = advance_drift();
    return walked || auto_walked || drifted;
}

void Game::stop_moving()
{
    // Auto-hunt is left on; advance_drift() resumes one drift step after the last movement stops.
    walk_.reset();
    auto_walk_.reset();
}

// A walk covers whole cells at the joystick's speed for as long as the finger stays down.
bool Game::advance_walk()
{
    if (!walk_)
        return false;
    // The position is recomputed from the walk's start on each call, not added to, so repeated
    // calls at the same time give the same cell. The min with end_ms stops the count once the
    // finger lifts.
    const std::int64_t walked_ms = std::min(now_, walk_->end_ms) - walk_->start_ms;
    // Whole cells only, rounded down: were the speed 4 cells a second, 900 ms would give 3 cells.
    const int cells = static_cast<int>(walked_ms * kJoystickCellsPerSecond / 1000);
    const MapPoint before = position();
    set_position({walk_->from.x + cells * walk_->dx, walk_->from.y + cells * walk_->dy});
    // The walk is dropped only once the clock reaches its end, so the last partial cell is never
    // counted.
    if (now_ >= walk_->end_ms)
        walk_.reset();
    return !(before == position());
}

bool Game::advance_auto_walk()
{
    if (!auto_walk_)
        return false;
    const double dx = auto_walk_->to.x - auto_walk_->from.x;
    const double dy = auto_walk_->to.y - auto_walk_->from.y;
    const double length = std::hypot(dx, dy);
    const double cells =
        static_cast<double>((now_ - auto_walk_->start_ms) * kAutoWalkCellsPerSecond) / 1000.0;
    const MapPoint before = position();
    // Once the covered distance reaches the line's length, the character lands exactly on the
    // target. A zero-length walk ends on its first advance, so there is never a division by zero.
    if (length <= cells) {
        set_position(auto_walk_->to);
        auto_walk_.reset();
    } else {
        // Otherwise each axis takes its share of the distance covered, rounded: from (0, 0) to
        // (30, 40), the length is 50, and after 25 cells the character stands at (15, 20).
        set_position({auto_walk_->from.x + static_cast<int>(std::lround(dx * cells / length)),
                      auto_walk_->from.y + static_cast<int>(std::lround(dy * cells / length))});
    }
    return !(before == position());
}

// Auto-hunt chases monsters: a cell a step in a random direction, never farther from its
// centre than the drift radius.
bool Game::advance_drift()
{
    // While walking or not hunting, the next drift is pushed one step ahead, so drift starts one
    // step after movement ends instead of catching up on the time spent walking.
    if (!auto_hunt_ || walk_ || auto_walk_) {
        next_drift_ms_ = now_ + kDriftStepMs;
        return false;
    }
    bool moved = false;
    // A negative radius counts as 0.
    const int radius = std::max(0, events_.hunt_drift_radius);
    // The loop catches up on every step missed since the last advance, drawing a step of -1, 0 or
    // 1 on each axis from rng_.
    while (next_drift_ms_ <= now_) {
        next_drift_ms_ += kDriftStepMs;
        std::uniform_int_distribution<int> step(-1, 1);
        MapPoint next{character_.pos_x + step(rng_), character_.pos_y + step(rng_)};
        // A step that leaves the radius turns into one step toward the centre: with the centre at
        // x 100, radius 2 and the character at 105, every draw gives 104.
        if (std::abs(next.x - hunt_centre_.x) > radius)
            next.x = character_.pos_x + (hunt_centre_.x > character_.pos_x ? 1 : -1);
        if (std::abs(next.y - hunt_centre_.y) > radius)
            next.y = character_.pos_y + (hunt_centre_.y > character_.pos_y ? 1 : -1);
        // With radius 0 and the character on the centre, stepping toward it would still leave it,
        // because the else branch steps -1; this pins the character to the centre instead.
        if (std::abs(next.x - hunt_centre_.x) > radius && character_.pos_x == hunt_centre_.x)
            next.x = hunt_centre_.x;
        if (std::abs(next.y - hunt_centre_.y) > radius && character_.pos_y == hunt_centre_.y)
            next.y = hunt_centre_.y;
        moved = moved || !(next == position());
        set_position(next);
    }
    return moved;
}

void Game::set_auto_hunt(bool on, MapPoint centre)
{
    // Turning hunting on schedules the first drift one step later; calling again while it is on
    // keeps the schedule. The centre is stored even when turning it off.
    if (on && !auto_hunt_)
        next_drift_ms_ = now_ + kDriftStepMs;
    auto_hunt_ = on;
    hunt_centre_ = centre;
}

void Game::drag(ScreenPoint from, ScreenPoint to, int duration_ms)
{
    // With only the bag open, a drag from one slot to another merges stacks. When either end lies
    // off the grid, the drag falls through to the joystick check.
    if (window_open("offset_tuido") && !window_open("offset_cuahang") &&
        !window_open("offset_tinhche")) {
        const int a = bag_slot_at(from);
        const int b = bag_slot_at(to);
        if (a >= 0 && b >= 0) {
            merge_stacks(a, b);
            return;
        }
    }
    if (world_map_ || std::abs(from.x - kJoystick.x) > kJoystickReach ||
        std::abs(from.y - kJoystick.y) > kJoystickReach)
        return;
    const auto [dx, dy] = joystick_direction(from, to);
    // A joystick drag replaces any auto-walk. A negative duration becomes a walk with no length,
    // which ends on the next advance.
    auto_walk_.reset();
    walk_ = Walk{dx, dy, position(), now_, now_ + std::max(0, duration_ms)};
}

void Game::start_auto_walk(MapPoint target)
{
    // The two kinds of walking never run together: starting one cancels the other.
    walk_.reset();
    auto_walk_ = AutoWalk{position(), target, now_};
}

void Game::teleport(const MoveListRow& row)
{
    // Teleporting ends walking and hunting, closes the move list and leaves the safe zone.
    stop_moving();
    auto_hunt_ = false;
    windows_["offset_M"] = false;
    character_.map_id = row.map_id;
    character_.safe_zone = false;
    // The game lands a teleport near its arrival point, not on it.
    const int spread = std::max(0, events_.arrival_spread);
    // A spread of 0 lands exactly on the row's arrival point; otherwise each axis moves by -spread
    // to +spread.
    std::uniform_int_distribution<int> off(-spread, spread);
    const int dx = off(arrival_rng_);  // drawn first: the same seed lands the same way
    set_position({row.arrival.x + dx, row.arrival.y + off(arrival_rng_)});
    ++teleports_;
}

void Game::kill_character()
{
    // Off the world it does nothing; otherwise the character goes to the town safe spot with every
    // window closed, keeps the bag, and adds one to deaths_.
    if (screen_ != Screen::World)
        return;
    stop_moving();
    auto_hunt_ = false;
    world_map_ = false;
    menu_open_ = false;
    windows_.clear();
    selection_ = Selection::None;
    character_.map_id = kTownMap;
    character_.safe_zone = true;
    set_position(kTownSafeSpot);
    ++deaths_;
}

// ---- The counters and the bag ------------------------------------------------------------

bool Game::at_counter(int map_id, MapPoint counter) const
{
    // The character must be on the counter's map and within kCounterReach of it on both axes.
    return character_.map_id == map_id && std::abs(character_.pos_x - counter.x) <= kCounterReach &&
           std::abs(character_.pos_y - counter.y) <= kCounterReach;
}

void Game::set_arrival_spread(int cells, unsigned seed)
{
    events_.arrival_spread = cells;
    // Reseeding makes the spread repeat for a given seed; set_refine_odds() does the same for
    // refining.
    arrival_rng_.seed(seed);
}

void Game::set_refine_odds(int success_percent, unsigned seed)
{
    events_.refine_success_percent = success_percent;
    refine_rng_.seed(seed);
}

// Counter buttons: opening a counter (it brings the bag along), selling, the refine slot
// and its long press, and the shop's goods.
bool Game::tap_counters(ScreenPoint at)
{
    // The open buttons work only while the character stands at the matching counter, and each one
    // opens the bag along with its own window.
    if (hits(at, kShopOpen) && at_counter(kShopMap, kShopCounter)) {
        windows_["offset_cuahang"] = true;
        windows_["offset_tuido"] = true;
        return true;
    }
    if (hits(at, kRefineOpen) && at_counter(kRefineMap, kRefineCounter)) {
        windows_["offset_tinhche"] = true;
        windows_["offset_tuido"] = true;
        return true;
    }
    // The shop and refine buttons need their window and the bag open together. kSellOrMove is
    // checked for the shop first, so with both windows open it sells.
    const bool shop = window_open("offset_cuahang") && window_open("offset_tuido");
    const bool refine = window_open("offset_tinhche") && window_open("offset_tuido");
    if (shop) {
        for (const ShopGood& good : kShopGoods) {
            if (hits(at, good.at)) {
                // The good is built at row 0, column 0; put_in_bag() gives it a real place when it
                // is bought.
                shop_item_ = stack_item(good.name, 1, 0, 0, good.value);
                shop_item_.price = "Price: 20";
                selection_ = Selection::Shop;
                return true;
            }
        }
        // The selection stays on the shop good after a purchase, so each further Buy tap buys
        // another copy.
        if (hits(at, kBuy) && selection_ == Selection::Shop) {
            put_in_bag(shop_item_);
            bought_.push_back(shop_item_.name);
            return true;
        }
        if (hits(at, kSellOrMove) && selection_ == Selection::Bag && selected_item()) {
            sold_.push_back(bag_[static_cast<std::size_t>(selected_item_)].name);
            // Selling removes the whole entry, whatever its quantity.
            bag_.erase(bag_.begin() + selected_item_);
            selection_ = Selection::None;
            return true;
        }
    }
    if (refine) {
        // A tap on this button is always taken while refining, even when nothing can move, and it
        // always drops the selection.
        if (hits(at, kSellOrMove)) {
            if (selection_ == Selection::Bag && selected_item() && !refine_slot_) {
                // An item moves into the slot only when the slot is empty.
                refine_slot_ = bag_[static_cast<std::size_t>(selected_item_)];
                bag_.erase(bag_.begin() + selected_item_);
            } else if (selection_ == Selection::RefineSlot && refine_slot_) {
                // push_back keeps the grid place the item had before it left, instead of searching
                // anew as put_in_bag() does.
                bag_.push_back(*refine_slot_);
                refine_slot_.reset();
            }
            selection_ = Selection::None;
            return true;
        }
        if (hits(at, kRefineSlot)) {
            selection_ = refine_slot_ ? Selection::RefineSlot : Selection::None;
            return true;
        }
    }
    return false;
}

// Taps on the open bag: its deselect buttons and its slots.
bool Game::tap_bag(ScreenPoint at)
{
    // Off the grid and away from both deselect buttons, the tap is declined, so tap_world() goes
    // on to the world map button.
    if (!window_open("offset_tuido"))
        return false;
    if (hits(at, kDeselect) || hits(at, kShopDeselect)) {
        selection_ = Selection::None;
        return true;
    }
    const int slot = bag_slot_at(at);
    if (slot < 0)
        return false;
    // A grid tap first drops the selection, so an empty slot leaves nothing selected. The loop has
    // no break, so the last entry covering the slot is selected.
    selection_ = Selection::None;
    for (std::size_t i = 0; i < bag_.size(); ++i) {
        if (covers(bag_[i], slot)) {
            selected_item_ = static_cast<int>(i);
            selection_ = Selection::Bag;
        }
    }
    return true;
}

// The long press that refines the item in the refine slot: it comes back one level up, or
// is lost.
void Game::refine_press()
{
    if (!refine_slot_ || !window_open("offset_tinhche"))
        return;
    std::uniform_int_distribution<int> roll(0, 99);
    // The roll runs from 0 to 99, so a success percent of 100 always succeeds and 0 never does.
    if (roll(refine_rng_) < events_.refine_success_percent) {
        ++refine_successes_;
        // Success appends " +1" to the name; failure destroys the item outright.
        refine_slot_->name += " +1";
    } else {
        ++refine_failures_;
        refine_slot_.reset();
    }
    selection_ = Selection::None;
}

// A drag from one stack onto another of the same item fills the second, up to a full stack.
void Game::merge_stacks(int from_slot, int to_slot)
{
    // Each index is the last bag entry covering its slot; -1 when the slot is empty.
    int from = -1;
    int to = -1;
    for (std::size_t i = 0; i < bag_.size(); ++i) {
        if (covers(bag_[i], from_slot))
            from = static_cast<int>(i);
        if (covers(bag_[i], to_slot))
            to = static_cast<int>(i);
    }
    if (from < 0 || to < 0 || from == to)
        return;
    BagItem& source = bag_[static_cast<std::size_t>(from)];
    BagItem& target = bag_[static_cast<std::size_t>(to)];
    const int have = stack_count(source);
    const int into = stack_count(target);
    // Both entries must parse as stacks, carry the same name and be different entries, and the
    // target must not be full.
    if (source.name != target.name || have < 0 || into < 0 || into >= kFullStack)
        return;
    // Moves as much as fits: were a full stack 20, 15 dragged onto 12 would make 20 and leave 7.
    const int moved = std::min(have, kFullStack - into);
    // stack_item() rebuilds the target as a one-cell stack at its first row and column, with the
    // stock price text and new options.
    target = stack_item(target.name, into + moved, target.first_row, target.first_column,
                        target.value);
    // An emptied source is erased; otherwise it is rebuilt with what remains.
    if (moved == have)
        bag_.erase(bag_.begin() + from);
    else
        source = stack_item(source.name, have - moved, source.first_row, source.first_column,
                            source.value);
    selection_ = Selection::None;
}

// A new item takes the first free slot, scanning rows first.
void Game::put_in_bag(BagItem item)
{
    // The item keeps its size: rows and columns are spans, 0 for a one-cell item.
    const int rows = item.last_row - item.first_row;
    const int columns = item.last_column - item.first_column;
    for (int slot = 0; slot < kBagRows * kBagColumns; ++slot) {
        const int row = slot / kBagColumns;
        const int column = slot % kBagColumns;
        // The last cell, row + rows, must be below kBagRows, hence >=; for a two-row item, the
        // bottom row of the grid is never a starting row.
        if (row + rows >= kBagRows || column + columns >= kBagColumns)
            continue;
        bool free = true;
        for (int r = row; r <= row + rows && free; ++r) {
            // A cell is free only when slot_value() gives 0; the loops stop at the first taken
            // cell.
            for (int c = column; c <= column + columns && free; ++c)
                free = slot_value(r * kBagColumns + c) == 0;
        }
        if (!free)
            continue;
        item.first_row = row;
        item.first_column = column;
        item.last_row = row + rows;
        item.last_column = column + columns;
        // The loop scans row by row, so the item lands in the first place that fits; when none
        // fits, it is not added.
        bag_.push_back(std::move(item));
        return;
    }
}

BagItem stack_item(const std::string& name, int count, int row, int column, int value)
{
    BagItem item;
    item.value = value;
    item.first_row = item.last_row = row;
    item.first_column = item.last_column = column;
    item.name = name;
    item.price = "Selling Price: 1";
    // The quantity lives only in the text of the second option, which stack_count() parses back.
    item.options = {name, "Quantity: " + std::to_string(count)};
    return item;
}

int stack_count(const BagItem& item)
{
    // Anything without a "Quantity: " second line counts as no stack, -1.
    if (item.options.size() < 2 || item.options[1].rfind("Quantity: ", 0) != 0)
        return -1;
    try {
        // The prefix is 10 characters long, so substr(10) starts at the number. stoi reads leading
        // digits, so "Quantity: 5x" gives 5; text with no number, or one out of range, throws and
        // gives -1.
        return std::stoi(item.options[1].substr(10));
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace gamesim
