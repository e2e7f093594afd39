#pragma once
// The simulated game: its screens, what a touch or a typed text does on them, and the
// values the game keeps in memory. Plain state, no sockets and no processes: the
// simulator feeds it the instance's input and publishes its values into memory at the
// places src/game_memory.cpp lists.

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace gamesim {

constexpr int kReferenceWidth = 1067;
constexpr int kReferenceHeight = 600;
constexpr const char* kGamePackage = "com.korvath.zenq";
constexpr const char* kGameActivity = "com.korvath.zenq/com.korvath.zenq.GameMain";
constexpr const char* kGameLibrary = "libmain.so";

// Map ids of the screens before the game world.
constexpr int kServerSelectionMap = 73;
constexpr int kCharacterSelectionMap = 74;
constexpr int kCharacterSelectionMapAlt = 54;

// The bag: 8 by 8 slots, numbered row * 8 + column.
constexpr int kBagRows = 8;
constexpr int kBagColumns = 8;

enum class Screen {
    Launcher,            // the game is not running: the home screen has the focus
    ServerSelection,     // map 73
    CharacterSelection,  // map 74 (or 54)
    World,               // the character's map
};

// A point of the 1067 by 600 screen as the game sees it. A bot's tap at reference (x, y)
// lands at (x, y - 30); its swipe at (x, y) lands at (x, y).
struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// A place on a map, in the map's cells.
struct MapPoint {
    int x = 0;
    int y = 0;
    bool operator==(const MapPoint& o) const { return x == o.x && y == o.y; }
};

// Map ids of the world that the rules name.
constexpr int kTownMap = 0;         // Lorencia: where a killed character wakes, in its safe zone
constexpr int kShopMap = 51;        // Elbeland: the shop counter
constexpr int kRefineMap = 79;      // Loren_Market: the refine master
const MapPoint kTownSafeSpot{135, 128};
const MapPoint kShopCounter{44, 228};
// Where a teleport lands (within GameEvents::arrival_spread cells).
const MapPoint kShopGate{55, 210};    // on Elbeland
const MapPoint kRefineCounter{109, 131};
const MapPoint kRefineGate{128, 123};  // on Loren_Market
const MapPoint kDefaultArrival{100, 100};  // on every other map

// Walking speeds in cells per second: by the joystick, and the game's own walk after a tap
// on the world map.
constexpr int kJoystickCellsPerSecond = 2;
constexpr int kAutoWalkCellsPerSecond = 4;
// Auto-hunt moves the character one cell this often, within the drift radius of its centre.
constexpr int kDriftStepMs = 1000;
// The number of items a stack holds at most.
constexpr int kFullStack = 99;

// One row of the move window's list: the list's scroll value and the row's y on the
// reference screen at that scroll.
struct MoveListRow {
    const char* name;
    int map_id;
    float scroll;
    int list_y;
    MapPoint arrival;
};
const std::vector<MoveListRow>& move_list();

// One touch the game received, in screen points of the reference screen.
struct Touch {
    enum class Kind { Tap, Press };  // Press: a swipe that starts and ends at one point
    Kind kind = Kind::Tap;
    ScreenPoint at;
    ScreenPoint to;  // the end of a swipe; `at` for a tap
    int duration_ms = 0;
};

struct Character {
    std::string name = "Kaelin";
    int level = 57;
    int map_id = 3;  // Noria
    int pos_x = 120;
    int pos_y = 80;
    bool safe_zone = false;
    int slot = 1;  // its place on the character selection, 1..5
};

// One item in the bag: the slot value all its slots share and the rectangle it covers.
struct BagItem {
    int value = 1;  // 1..255
    int first_row = 0;
    int first_column = 0;
    int last_row = 0;
    int last_column = 0;
    std::string name = "Jewel of Bless";
    std::string price = "Selling Price: 1";
    std::vector<std::string> options;  // option lines, index 0 first

    bool single_slot() const { return first_row == last_row && first_column == last_column; }
};

// A stack of a countable item (jewels, stones, potions) in one slot: option line 1 says
// how many it holds.
BagItem stack_item(const std::string& name, int count, int row, int column, int value = 14);
// The count of a stack item, -1 when the item is no stack.
int stack_count(const BagItem& item);

// One of the fourteen game windows whose open flag the game keeps.
struct GameWindow {
    const char* key;   // e.g. "offset_tuido"
    int flag_offset;   // added to add_chat; the flag is the byte at (pointer there) + 4
    ScreenPoint close; // where a tap closes it (screen point)
};

// The fourteen windows, in key order.
const std::vector<GameWindow>& game_windows();
// The window of that key, or nullptr.
const GameWindow* find_game_window(const std::string& key);

// Where a bot's tap at reference (x, y) lands, and where its swipe at (x, y) lands.
ScreenPoint tap_point(int x, int y);
ScreenPoint swipe_point(int x, int y);

// Knobs a test turns to make the game misbehave or to set a scene.
struct GameEvents {
    int server_full_times = 0;      // sub-server choices answered with the server-full popup
    int item_total_offset = 0;      // added to the item total the game reports
    int refine_popup_presses = 2;   // presses on the refine popup before it closes
    bool refine_window_sticks = false;  // the refine window ignores its close tap
    int character_selection_map = kCharacterSelectionMap;  // or kCharacterSelectionMapAlt
    int hunt_drift_radius = 3;      // how far auto-hunt wanders from its centre, in cells
    int arrival_spread = 2;         // how far from its arrival point a teleport lands, in cells
    int refine_success_percent = 50;
};

// The game of one instance. Not thread-safe: the simulator holds a lock around it.
class Game {
public:
    explicit Game(Character character = {}, unsigned seed = 1);

    // Time: walks, the game's own walk and auto-hunt move on with the clock. Input is taken
    // at the time of the last advance. True when anything a reader sees changed.
    bool advance(std::int64_t now_ms);
    std::int64_t now_ms() const { return now_; }

    // Process control as Android does it.
    void start();       // am start: a fresh game on the server selection
    void force_stop();  // am force-stop, or a crash
    bool running() const { return screen_ != Screen::Launcher; }

    // Input on the screen; points are screen points of the reference screen.
    void tap(ScreenPoint at);
    void press(ScreenPoint at, ScreenPoint to, int duration_ms);
    void input_text(const std::string& text);  // Android's "%s" is a blank

    Screen screen() const { return screen_; }
    int map_id() const;  // -1 while the game is not running
    const Character& character() const { return character_; }
    Character& character() { return character_; }
    GameEvents& events() { return events_; }

    // Popups, windows and their flags.
    bool server_popup_open() const { return server_popup_; }
    bool server_full_popup_open() const { return server_full_popup_; }
    int selected_slot() const { return selected_slot_; }  // 0..4 on the character selection
    int subserver() const { return subserver_; }           // 1..12 once chosen, else 0
    bool window_open(const std::string& key) const;
    void open_window(const std::string& key);
    bool refine_popup_open() const { return refine_popup_; }
    void open_refine_popup() { refine_popup_ = true; refine_presses_ = 0; }
    void set_window(const std::string& key, bool open);  // what the flag in memory says
    bool menu_open() const { return menu_open_; }
    bool chat_input_focused() const { return chat_input_; }
    bool world_map_open() const { return world_map_; }

    // Movement.
    bool walking() const { return walk_.has_value(); }        // by the joystick
    bool auto_walking() const { return auto_walk_.has_value(); }  // after a world-map tap
    float move_scroll() const { return move_scroll_; }
    void set_move_scroll(float value) { move_scroll_ = value; }

    // Auto-hunt, as its switch and centre in memory say.
    bool auto_hunt() const { return auto_hunt_; }
    MapPoint hunt_centre() const { return hunt_centre_; }
    void set_auto_hunt(bool on, MapPoint centre);

    // Another player kills the character: it wakes in the town's safe zone, auto-hunt off.
    void kill_character();
    int deaths() const { return deaths_; }
    int teleports() const { return teleports_; }

    // The counters. The refine slot holds the item being refined.
    const std::optional<BagItem>& refine_slot() const { return refine_slot_; }
    int refine_rate() const { return refine_slot_ ? 50 : 0; }
    void set_refine_odds(int success_percent, unsigned seed);
    void set_arrival_spread(int cells, unsigned seed);
    int refine_successes() const { return refine_successes_; }
    int refine_failures() const { return refine_failures_; }
    const std::vector<std::string>& sold() const { return sold_; }
    const std::vector<std::string>& bought() const { return bought_; }

    // The bag.
    const std::vector<BagItem>& bag() const { return bag_; }
    void set_bag(std::vector<BagItem> items) { bag_ = std::move(items); selected_item_ = -1; }
    int slot_value(int slot) const;  // 0 for an empty slot
    int item_total() const;          // what the game reports: the items plus the offset
    // The item the game shows as selected: from the bag, the refine slot or the shop.
    const BagItem* selected_item() const;

    // What the player did that a test checks.
    const std::vector<std::string>& sent_chat() const { return sent_chat_; }
    int world_entries() const { return world_entries_; }

private:
    void tap_server_selection(ScreenPoint at);
    void tap_character_selection(ScreenPoint at);
    void tap_world(ScreenPoint at);
    bool tap_counters(ScreenPoint at);
    bool tap_bag(ScreenPoint at);
    void refine_press();
    void merge_stacks(int from_slot, int to_slot);
    void drag(ScreenPoint from, ScreenPoint to, int duration_ms);
    void teleport(const MoveListRow& row);
    void start_auto_walk(MapPoint target);
    void stop_moving();
    bool advance_walk();
    bool advance_auto_walk();
    bool advance_drift();
    void enter_world();
    MapPoint position() const { return {character_.pos_x, character_.pos_y}; }
    void set_position(MapPoint p);
    bool at_counter(int map_id, MapPoint counter) const;
    void put_in_bag(BagItem item);

    struct Walk {
        int dx = 0;
        int dy = 0;
        MapPoint from;
        std::int64_t start_ms = 0;
        std::int64_t end_ms = 0;
    };
    struct AutoWalk {
        MapPoint from;
        MapPoint to;
        std::int64_t start_ms = 0;
    };
    enum class Selection { None, Bag, RefineSlot, Shop };

    Character character_;
    GameEvents events_;
    Screen screen_ = Screen::Launcher;
    bool server_popup_ = false;
    bool server_full_popup_ = false;
    int subserver_ = 0;
    int selected_slot_ = 0;
    std::map<std::string, bool> windows_;
    bool refine_popup_ = false;
    int refine_presses_ = 0;
    bool menu_open_ = false;
    bool chat_input_ = false;
    std::string chat_draft_;
    std::vector<BagItem> bag_;
    int selected_item_ = -1;
    Selection selection_ = Selection::None;
    std::vector<std::string> sent_chat_;
    int world_entries_ = 0;

    std::int64_t now_ = 0;
    std::mt19937 rng_;
    std::optional<Walk> walk_;
    std::optional<AutoWalk> auto_walk_;
    bool world_map_ = false;
    float move_scroll_ = 0;
    bool auto_hunt_ = false;
    MapPoint hunt_centre_;
    std::int64_t next_drift_ms_ = 0;
    int deaths_ = 0;
    int teleports_ = 0;
    std::optional<BagItem> refine_slot_;
    std::mt19937 refine_rng_{1};
    std::mt19937 arrival_rng_;
    int refine_successes_ = 0;
    int refine_failures_ = 0;
    BagItem shop_item_;
    std::vector<std::string> sold_;
    std::vector<std::string> bought_;
};

}  // namespace gamesim
