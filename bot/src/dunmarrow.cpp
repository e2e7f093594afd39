// The bot's face: it owns the parts, wires them together and forwards its operations.

#include "bot/dunmarrow.h"

#include "bag.h"
#include "bot_account.h"
#include "bot_input.h"
#include "bot_round.h"
#include "game_state.h"
#include "game_windows.h"
#include "instance_link.h"
#include "item_tasks.h"
#include "login.h"
#include "service_links.h"
#include "training.h"
#include "training_spot.h"

// Every collaborator of the bot lives here by value. C++ builds members in the order they are
// declared below, not in the order of the initializer list, and each part's constructor is handed
// references only to members declared above it; reordering the fields could give a constructor a
// reference to a member not yet built.
struct Dunmarrow::Parts {
    // The account's sink turns log lines and status pairs into the face's two signals, with the
    // status key converted through status_key_text. The lambdas capture the face by reference,
    // which holds because the face owns this object through its unique_ptr.
    Parts(Dunmarrow& face, const ServiceDeployment& deployment)
        : account(BotSink{[&face](const QString& line) { emit face.botLoggerUpdate(line); },
                          [&face](StatusKey key, const QString& value) {
                              emit face.botStatusUpdate(status_key_text(key), value);
                          }},
                  service_notifier(deployment)),
          link(face, account),
          game(account, link, service_offset_source(deployment)),
          input(account, link),
          windows(account, game, input),
          // The bag's relog chooses the character again through the login.
          bag(account, game, input, windows, [this] { login.logout_game(); }),
          login(account, link, game, input, windows, bag, spot),
          training(account, game, input, windows, spot),
          items(account, game, input, windows, bag, training, spot),
          round(account, game, login, training, items, spot)
    {
    }

    // The shared account is handed to every part except spot, which is built with no arguments.
    BotAccount account;
    InstanceLink link;
    GameState game;
    BotInput input;
    // spot is default-constructed and declared before windows, so it already exists when login,
    // training, items and round take references to it.
    TrainingSpot spot;
    GameWindows windows;
    // The bag's relog callback reaches login through this, and login is constructed after bag, so
    // bag must not invoke the callback from its own constructor.
    Bag bag;
    Login login;
    Training training;
    ItemTasks items;
    // round is declared last because it takes login, training, items and spot, all of which must
    // already be built.
    BotRound round;
};

// Passing *this lets the sinks emit their signals on this object from any part.
Dunmarrow::Dunmarrow(const ServiceDeployment& deployment)
    : parts(std::make_unique<Parts>(*this, deployment))
{
}

// The destructor is defaulted here, where Parts is a complete type, because std::unique_ptr needs
// the complete type to delete it.
Dunmarrow::~Dunmarrow() = default;

void Dunmarrow::set_device(const QString& name, int number)
{
    parts->account.set_device(name, number);
}

bool Dunmarrow::load_layout() { return parts->game.load_layout(); }
int64_t Dunmarrow::ms_until_layout_due() const { return parts->game.ms_until_layout_due(); }
// The return type is a value, so the caller gets its own GameLayout copied from what the game
// state points to.
GameLayout Dunmarrow::game_layout() const { return *parts->game.layout(); }

// Pause and stop are flags held on the shared account rather than on any one part.
void Dunmarrow::set_paused(bool on) { parts->account.set_paused(on); }
void Dunmarrow::set_stop(bool on) { parts->account.set_stop(on); }
bool Dunmarrow::is_stopped() const { return parts->account.stopped(); }

// The account keeps ownership of the clock. The link, bag, login, training and items get only a
// raw pointer, so the account must go on holding the clock for as long as they use it. The game,
// input, windows and round are not re-pointed here.
void Dunmarrow::set_wait_clock(std::shared_ptr<WaitClock> clock)
{
    parts->account.set_clock(std::move(clock));
    // The timers go on from where they stand, on the new time.
    const WaitClock* now = parts->account.clock().get();
    parts->link.follow_clock(now);
    parts->bag.follow_clock(now);
    parts->login.follow_clock(now);
    parts->training.follow_clock(now);
    parts->items.follow_clock(now);
}

// Returns the shared_ptr, so the caller shares ownership of the clock with the account.
std::shared_ptr<WaitClock> Dunmarrow::wait_clock() const { return parts->account.clock(); }

Dunmarrow::Connection Dunmarrow::connection() const { return parts->link.connection(); }
int Dunmarrow::level_value() const { return parts->game.level(); }
QString Dunmarrow::last_character_name() const { return parts->game.character_name(); }

void Dunmarrow::log(const QString& text, bool silent) { parts->account.log(text, silent); }
void Dunmarrow::tell_due_log_repeats() { parts->account.tell_due_repeats(); }
void Dunmarrow::tell_held_log_repeats() { parts->account.tell_held_repeats(); }
void Dunmarrow::wait_ms(int ms) { parts->account.wait_ms(ms); }
void Dunmarrow::tap(int x, int y, int count) { parts->input.tap(x, y, count); }
void Dunmarrow::swipe(int x1, int y1, int x2, int y2, int ms)
{
    parts->input.swipe(x1, y1, x2, y2, ms);
}
void Dunmarrow::input_text(const QString& text) { parts->input.input_text(text); }
// Uses no part: the value comes from the free random_between over lo to hi.
int Dunmarrow::random_int(int lo, int hi) { return random_between(lo, hi); }
void Dunmarrow::send_notification(const std::string& text)
{
    parts->account.send_notification(text);
}

void Dunmarrow::connect_emulator() { parts->link.connect_emulator(); }
void Dunmarrow::restart_emulator() { parts->link.restart_emulator(); }
bool Dunmarrow::is_game_running() { return parts->link.is_game_running(); }
void Dunmarrow::stop_game() { parts->link.stop_game(); }
void Dunmarrow::start_game() { parts->link.start_game(); }
std::pair<float, float> Dunmarrow::last_click_point() { return parts->link.last_click_point(); }
void Dunmarrow::attach_game_process() { parts->link.attach_game_process(); }

// The reads from here down are forwarded unchanged to the game state.
int Dunmarrow::read_map_id() { return parts->game.read_map_id(); }
bool Dunmarrow::is_in_map(const QString& name) { return parts->game.is_in_map(name); }
QString Dunmarrow::read_map_name() { return parts->game.read_map_name(); }
int Dunmarrow::read_level() { return parts->game.read_level(); }
QString Dunmarrow::read_character_name() { return parts->game.read_character_name(); }
int Dunmarrow::read_pos_x() { return parts->game.read_pos_x(); }
int Dunmarrow::read_pos_y() { return parts->game.read_pos_y(); }
bool Dunmarrow::is_in_safe_zone() { return parts->game.is_in_safe_zone(); }
bool Dunmarrow::is_auto_on() { return parts->game.is_auto_on(); }
int Dunmarrow::read_select_state() { return parts->game.read_select_state(); }
bool Dunmarrow::is_server_popup_open() { return parts->game.is_server_popup_open(); }
bool Dunmarrow::is_server_full() { return parts->game.is_server_full(); }
bool Dunmarrow::is_shop_open() { return parts->game.is_shop_open(); }
bool Dunmarrow::is_refine_open() { return parts->game.is_refine_open(); }
bool Dunmarrow::is_bag_open() { return parts->game.is_bag_open(); }
bool Dunmarrow::is_bag_window_open() { return parts->game.is_bag_window_open(); }
bool Dunmarrow::is_move_window_open() { return parts->game.is_move_window_open(); }
bool Dunmarrow::is_chat_window_open() { return parts->game.is_chat_window_open(); }
bool Dunmarrow::is_map_open() { return parts->game.is_map_open(); }
bool Dunmarrow::is_refine_popup_open() { return parts->game.is_refine_popup_open(); }
int Dunmarrow::read_refine_rate() { return parts->game.read_refine_rate(); }
int Dunmarrow::read_item_count() { return parts->game.read_item_count(); }
int Dunmarrow::read_item_id_value(int slot) { return parts->game.read_item_id_value(slot); }
bool Dunmarrow::read_item_slot_value() { return parts->game.read_item_slot_value(); }
QString Dunmarrow::read_item_name() { return parts->game.read_item_name(); }
QString Dunmarrow::read_item_price() { return parts->game.read_item_price(); }
QString Dunmarrow::read_item_option(int index) { return parts->game.read_item_option(index); }
void Dunmarrow::set_auto_hunt(bool on, int x, int y) { parts->game.set_auto_hunt(on, x, y); }
bool Dunmarrow::set_move_window_flag(uint8_t value)
{
    return parts->game.set_move_window_flag(value);
}
bool Dunmarrow::set_move_list_scroll(float value)
{
    return parts->game.set_move_list_scroll(value);
}
int Dunmarrow::refresh_character() { return parts->game.refresh_character(); }

void Dunmarrow::check_ui_windows() { parts->windows.check_ui_windows(); }
void Dunmarrow::close_open_windows() { parts->windows.close_open_windows(); }
void Dunmarrow::close_refine_popup() { parts->windows.close_refine_popup(); }
void Dunmarrow::clear_refine_window() { parts->windows.clear_refine_window(); }

QVector<BagItem> Dunmarrow::list_bag_items() { return parts->bag.list_bag_items(); }
bool Dunmarrow::check_bag() { return parts->bag.check_bag(); }
int Dunmarrow::check_bag_slots() { return parts->bag.check_bag_slots(); }
bool Dunmarrow::chat_re_off() { return parts->bag.chat_re_off(); }

bool Dunmarrow::login_game() { return parts->login.login_game(); }
void Dunmarrow::logout_game() { parts->login.logout_game(); }
void Dunmarrow::check_game_closed() { parts->login.check_game_closed(); }

// The :: prefix calls the global function; an unqualified name inside this member would find the
// member itself and recurse.
std::vector<MapPoint> Dunmarrow::parse_walking_path(const QString& path, QStringList* refused)
{
    return ::parse_walking_path(path, refused);
}
// Same global qualification as above, for the same reason.
int Dunmarrow::nearest_point_index(const MapPoint& p, const std::vector<MapPoint>& points)
{
    return ::nearest_point_index(p, points);
}
// Training does the work, with the walking path given as text.
void Dunmarrow::train_at_point(const QString& map_name, int x, int y, const QString& path,
                               const QString& click_flag, float click_x, float click_y)
{
    parts->training.train_at_point(map_name, x, y, path, click_flag, click_x, click_y);
}
void Dunmarrow::toggle_auto_hunt(bool on, int x, int y)
{
    parts->training.toggle_auto_hunt(on, x, y);
}
bool Dunmarrow::move_to_point(int x, int y, const QString& map_name, bool precise)
{
    return parts->training.move_to_point(x, y, map_name, precise);
}
void Dunmarrow::move_along_path(const std::vector<MapPoint>& points, const QString& map_name,
                                int x, int y, const QString& click_flag, float click_x,
                                float click_y)
{
    parts->training.move_along_path(points, map_name, x, y, click_flag, click_x, click_y);
}
void Dunmarrow::teleport(const QString& map_name) { parts->training.teleport(map_name); }
int Dunmarrow::recent_kill_count() const { return parts->training.recent_kill_count(); }

void Dunmarrow::schedule_refine() { parts->items.schedule_refine(); }
bool Dunmarrow::go_to_sell_npc() { return parts->items.go_to_sell_npc(); }
bool Dunmarrow::go_to_refine_npc() { return parts->items.go_to_refine_npc(); }
void Dunmarrow::refine_items() { parts->items.refine_items(); }
void Dunmarrow::sell_items() { parts->items.sell_items(); }
void Dunmarrow::buy_potions() { parts->items.buy_potions(); }
void Dunmarrow::sort_items() { parts->items.sort_items(); }
// A whole round, whether relogging, sorting or training, is run by BotRound with the parts it was
// given.
void Dunmarrow::run_auto_round() { parts->round.run_auto_round(); }

// Returns the text to show the user; the link decides whether to add or clear the proxy.
QString Dunmarrow::set_emulator_proxy(bool adding)
{
    return parts->link.set_emulator_proxy(adding);
}
void Dunmarrow::optimize_emulator() { parts->link.optimize_emulator(); }

// The bound is passed straight to the input part, and its answer is returned unchanged.
bool Dunmarrow::halt_input(std::chrono::milliseconds bound)
{
    return parts->input.halt_input(bound);
}
