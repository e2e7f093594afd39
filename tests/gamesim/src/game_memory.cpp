// The game's memory map. Field positions are those the readers' chains name:
//   add_character  -> character: name text at +0 (at most 13 bytes), level (16 bits) at +14
//   add_posmap     -> position: safe-zone byte at +14, x at +172, y at +176
//   add_chat + k   -> window k (k the window's flag offset): open flag at +4; the move
//                     window also keeps its list scroll (float) at +800
//   add_auto       direct: auto-hunt switch, its centre x at +288 and y at +292
//   add_idmap, add_selectNV, add_popupServer, add_serverFull, add_tile_TinhLuyen: direct
//   add_checkMapOpen -> byte at +1684; add_popup_tinhche -> flag at +8
//   add_numberItems -> item total at +12
//   add_itemid     -> object whose +164 points at the 64 slot values (4 bytes each)
//   add_idItemSelected -> selected value at +592, name at +2260, price at +2460
//   add_opItemSelected direct: option lines, 255-byte records

#include "game_memory.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "memserver/fake_memory_server.h"

namespace gamesim {
namespace {

constexpr std::size_t kTextSize = 100;
constexpr std::size_t kNameSize = 14;  // the level follows the name
constexpr std::uint32_t kOptionRecord = 255;
constexpr int kOptionLines = 8;
constexpr std::uint32_t kMoveScroll = 800;  // the move window's list scroll, a float

bool parse_hex32(const std::string& text, std::uint32_t& out)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        if (value > 0xFFFFFFFFull)
            return false;
    }
    if (digits == 0)
        return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

std::map<std::string, std::uint32_t> parse_offsets(const std::map<std::string, std::string>& data)
{
    std::map<std::string, std::uint32_t> offsets;
    for (const auto& [key, text] : data) {
        std::uint32_t value = 0;
        if (parse_hex32(text, value))
            offsets[key] = value;
    }
    return offsets;
}

GameMemory::GameMemory(memserver::FakeMemoryServer& server,
                       std::map<std::string, std::uint32_t> offsets)
    : server_(server), offsets_(std::move(offsets))
{
}

std::uint32_t GameMemory::address_of(const std::string& key) const
{
    const auto it = offsets_.find(key);
    return it == offsets_.end() ? 0 : base_ + it->second;
}

void GameMemory::put_u32(std::uint32_t address, std::uint32_t value)
{
    if (address != 0)
        server_.write_u32(pid_, address, value);
}

void GameMemory::put_byte(std::uint32_t address, std::uint8_t value)
{
    if (address != 0)
        server_.write_bytes(pid_, address, &value, 1);
}

void GameMemory::put_text(std::uint32_t address, const std::string& text, std::size_t size)
{
    if (address == 0)
        return;
    std::vector<char> buffer(size, '\0');
    std::memcpy(buffer.data(), text.data(), std::min(text.size(), size));
    server_.write_bytes(pid_, address, buffer.data(), buffer.size());
}

std::uint32_t GameMemory::object_at(const std::string& key, std::uint32_t addend,
                                    std::uint32_t size)
{
    const std::uint32_t slot = address_of(key);
    if (slot == 0)
        return 0;
    const std::uint32_t object = server_.allocate(pid_, size);
    put_u32(slot + addend, object);
    return object;
}

void GameMemory::load(std::uint32_t pid, std::uint32_t library_base)
{
    pid_ = pid;
    base_ = library_base;
    character_ = object_at("add_character", 0, 256);
    position_ = object_at("add_posmap", 0, 256);
    windows_.clear();
    for (const GameWindow& w : game_windows())
        windows_[w.key] = object_at("add_chat", static_cast<std::uint32_t>(w.flag_offset), 1024);
    world_map_ = object_at("add_checkMapOpen", 0, 2048);
    refine_popup_ = object_at("add_popup_tinhche", 0, 64);
    item_count_ = object_at("add_numberItems", 0, 64);
    const std::uint32_t bag = object_at("add_itemid", 0, 256);
    bag_slots_ = bag ? server_.allocate(pid_, 4 * kBagRows * kBagColumns) : 0;
    put_u32(bag ? bag + 164 : 0, bag_slots_);
    selected_item_ = object_at("add_idItemSelected", 0, 2600);

    const std::uint32_t hunt = address_of("add_auto");
    put_u32(hunt, 0);
    put_u32(hunt ? hunt + 288 : 0, 0);
    put_u32(hunt ? hunt + 292 : 0, 0);
    // Values no reader looks at still live in mapped memory.
    for (const char* key : {"add_popup", "add_party", "add_serverSelected", "add_diemcong"})
        put_u32(address_of(key), 0);
}

// The values the player's side may change in memory: the auto-hunt switch and centre, the
// windows' open flags and the move list's scroll. The game takes them as they are.
void GameMemory::absorb(Game& game)
{
    if (pid_ == 0)
        return;
    if (const std::uint32_t hunt = address_of("add_auto")) {
        const auto bytes = server_.read_bytes(pid_, hunt, 4);
        if (bytes.size() == 4)
            game.set_auto_hunt(server_.read_u32(pid_, hunt) == 1,
                               {static_cast<int>(server_.read_u32(pid_, hunt + 288)),
                                static_cast<int>(server_.read_u32(pid_, hunt + 292))});
    }
    for (const auto& [key, object] : windows_) {
        if (object)
            game.set_window(key, (server_.read_u32(pid_, object + 4) & 0xFF) != 0);
    }
    const auto move = windows_.find("offset_M");
    if (move != windows_.end() && move->second) {
        const std::uint32_t raw = server_.read_u32(pid_, move->second + kMoveScroll);
        float scroll = 0;
        std::memcpy(&scroll, &raw, sizeof scroll);
        if (std::isfinite(scroll))
            game.set_move_scroll(scroll);
    }
}

void GameMemory::publish(const Game& game)
{
    const Character& c = game.character();
    put_u32(address_of("add_idmap"), static_cast<std::uint32_t>(game.map_id()));
    put_u32(address_of("add_selectNV"), static_cast<std::uint32_t>(game.selected_slot()));
    put_byte(address_of("add_popupServer"), game.server_popup_open() ? 1 : 0);
    put_byte(address_of("add_serverFull"), game.server_full_popup_open() ? 1 : 0);
    put_u32(address_of("add_tile_TinhLuyen"), static_cast<std::uint32_t>(game.refine_rate()));
    if (const std::uint32_t hunt = address_of("add_auto")) {
        put_u32(hunt, game.auto_hunt() ? 1 : 0);
        put_u32(hunt + 288, static_cast<std::uint32_t>(game.hunt_centre().x));
        put_u32(hunt + 292, static_cast<std::uint32_t>(game.hunt_centre().y));
    }

    if (character_) {
        put_text(character_, c.name, kNameSize - 1);
        put_byte(character_ + kNameSize - 1, 0);
        put_u32(character_ + 14, static_cast<std::uint32_t>(c.level) & 0xFFFF);
    }
    if (position_) {
        put_byte(position_ + 14, c.safe_zone ? 1 : 0);
        put_u32(position_ + 172, static_cast<std::uint32_t>(c.pos_x));
        put_u32(position_ + 176, static_cast<std::uint32_t>(c.pos_y));
    }
    for (const auto& [key, object] : windows_)
        put_u32(object ? object + 4 : 0, game.window_open(key) ? 1 : 0);
    put_byte(world_map_ ? world_map_ + 1684 : 0, game.world_map_open() ? 1 : 0);
    const auto move = windows_.find("offset_M");
    if (move != windows_.end() && move->second) {
        const float scroll = game.move_scroll();
        std::uint32_t raw = 0;
        std::memcpy(&raw, &scroll, sizeof raw);
        put_u32(move->second + kMoveScroll, raw);
    }
    put_u32(refine_popup_ ? refine_popup_ + 8 : 0, game.refine_popup_open() ? 1 : 0);
    put_u32(item_count_ ? item_count_ + 12 : 0, static_cast<std::uint32_t>(game.item_total()));
    if (bag_slots_) {
        for (int slot = 0; slot < kBagRows * kBagColumns; ++slot)
            put_u32(bag_slots_ + 4 * static_cast<std::uint32_t>(slot),
                    static_cast<std::uint32_t>(game.slot_value(slot)));
    }

    const BagItem* item = game.selected_item();
    if (selected_item_) {
        put_u32(selected_item_ + 592, item ? static_cast<std::uint32_t>(item->value) : 0);
        put_text(selected_item_ + 2260, item ? item->name : std::string(), kTextSize);
        put_text(selected_item_ + 2460, item ? item->price : std::string(), kTextSize);
    }
    if (const std::uint32_t options = address_of("add_opItemSelected")) {
        for (int i = 0; i < kOptionLines; ++i) {
            const bool has = item && i < static_cast<int>(item->options.size());
            put_text(options + kOptionRecord * static_cast<std::uint32_t>(i),
                     has ? item->options[static_cast<std::size_t>(i)] : std::string(),
                     kOptionRecord);
        }
    }
}

}  // namespace gamesim
