#pragma once
// Where the game keeps its values: objects on the process's heap, reached from pointers
// at the game-data offsets in its library, as the readers' pointer chains expect.

#include <cstdint>
#include <map>
#include <string>

#include "gamesim/game_rules.h"

namespace memserver {
class FakeMemoryServer;
}

namespace gamesim {

// Offsets by key from the service's game data ("0x1C3F0B4" and the like). Keys whose
// value is no hexadecimal number of at most 32 bits are left out.
std::map<std::string, std::uint32_t> parse_offsets(const std::map<std::string, std::string>& data);

class GameMemory {
public:
    GameMemory(memserver::FakeMemoryServer& server, std::map<std::string, std::uint32_t> offsets);

    // A fresh game process: its objects and the pointers to them; the auto-hunt switch off.
    void load(std::uint32_t pid, std::uint32_t library_base);
    // Takes into the game what the player's side wrote: auto-hunt, window flags, scroll.
    void absorb(Game& game);
    // Writes the game's current values into the process.
    void publish(const Game& game);

    std::uint32_t library_base() const { return base_; }
    // Library base + offset; 0 when the game data has no such key.
    std::uint32_t address_of(const std::string& key) const;

private:
    void put_u32(std::uint32_t address, std::uint32_t value);
    void put_byte(std::uint32_t address, std::uint8_t value);
    void put_text(std::uint32_t address, const std::string& text, std::size_t size);
    // The heap object a library pointer at `key` (+ addend) leads to, made on load.
    std::uint32_t object_at(const std::string& key, std::uint32_t addend, std::uint32_t size);

    memserver::FakeMemoryServer& server_;
    std::map<std::string, std::uint32_t> offsets_;
    std::uint32_t pid_ = 0;
    std::uint32_t base_ = 0;

    // Heap objects of the running process.
    std::uint32_t character_ = 0;
    std::uint32_t position_ = 0;
    std::map<std::string, std::uint32_t> windows_;
    std::uint32_t world_map_ = 0;
    std::uint32_t refine_popup_ = 0;
    std::uint32_t item_count_ = 0;
    std::uint32_t bag_slots_ = 0;
    std::uint32_t selected_item_ = 0;
};

}  // namespace gamesim
