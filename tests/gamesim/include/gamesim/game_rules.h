#pragma once
// The simulated game: its screens, what a touch or a typed text does on them, and the
// values the game keeps in memory. Plain state, no sockets and no processes: the
// simulator feeds it the instance's input and publishes its values into memory at the
// places src/game_memory.cpp lists.

#include <cstdint>
#include <map>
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
};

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
};

// The game of one instance. Not thread-safe: the simulator holds a lock around it.
class Game {
public:
    explicit Game(Character character = {});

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
    bool menu_open() const { return menu_open_; }
    bool chat_input_focused() const { return chat_input_; }

    // The bag.
    const std::vector<BagItem>& bag() const { return bag_; }
    void set_bag(std::vector<BagItem> items) { bag_ = std::move(items); selected_item_ = -1; }
    int slot_value(int slot) const;  // 0 for an empty slot
    int item_total() const;          // what the game reports: the items plus the offset
    const BagItem* selected_item() const;

    // What the player did that a test checks.
    const std::vector<std::string>& sent_chat() const { return sent_chat_; }
    int world_entries() const { return world_entries_; }

private:
    void tap_server_selection(ScreenPoint at);
    void tap_character_selection(ScreenPoint at);
    void tap_world(ScreenPoint at);
    void enter_world();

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
    std::vector<std::string> sent_chat_;
    int world_entries_ = 0;
};

}  // namespace gamesim
