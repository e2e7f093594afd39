/*
 * Declares the command codes of the memory-server protocol and its fixed-size request and reply
 * blocks, with their encoders and decoders. A request struct is encoded into an array whose size
 * is the block's byte length on the wire. A reply's kSize is the number of bytes to receive before
 * its decoder runs.
 */
#pragma once
// The memory server's request and reply blocks: little-endian, packed.

#include <array>
#include <cstdint>

namespace memclient {

// Each code is a single byte, and the values must match what the server expects; 11 to 20 are not
// used.
enum class ServerCommand : std::uint8_t {
    GetVersion = 0,
    CloseConnection = 1,
    TerminateServer = 2,
    OpenProcess = 3,
    CreateToolhelp32Snapshot = 4,
    Process32First = 5,
    Process32Next = 6,
    CloseHandle = 7,
    VirtualQueryEx = 8,
    ReadProcessMemory = 9,
    WriteProcessMemory = 10,
    GetArchitecture = 21,
    Module32First = 22,
    Module32Next = 23,
};

// The client's 32-bit addresses travel as 64-bit values, sign-extended.
constexpr std::int64_t wire_address(std::uint32_t address)
{
    // Example: 0x80000000 becomes -2147483648 and travels as FFFFFFFF80000000.
    return static_cast<std::int64_t>(static_cast<std::int32_t>(address));
}

struct SnapshotRequest {
    std::int32_t flags;
    std::int32_t process_id;
};
struct QueryRegionRequest {
    std::int32_t process;
    std::uint32_t address;
};
struct ReadMemoryRequest {
    std::int32_t process;
    std::uint32_t address;
    std::int32_t size;
};
struct WriteMemoryRequest {
    std::int32_t process;
    std::uint32_t address;
    std::int32_t size;
};

std::array<std::uint8_t, 4> encode_int32(std::int32_t value);
std::array<std::uint8_t, 8> encode(const SnapshotRequest& request);
std::array<std::uint8_t, 12> encode(const QueryRegionRequest& request);
std::array<std::uint8_t, 17> encode(const ReadMemoryRequest& request);  // compress byte 0
std::array<std::uint8_t, 16> encode(const WriteMemoryRequest& request);

struct VersionReply {
    // kSize is the packed byte count, which is smaller than sizeof for these padded structs.
    static constexpr std::size_t kSize = 5;
    std::int32_t version;
    std::uint8_t text_length;
};
struct ProcessEntryReply {
    static constexpr std::size_t kSize = 12;
    std::int32_t result;
    std::int32_t process_id;
    std::int32_t name_length;
};
struct ModuleEntryReply {
    static constexpr std::size_t kSize = 20;
    std::int32_t result;
    std::int64_t base;
    std::int32_t size;
    std::int32_t name_length;
};
struct RegionInfoReply {
    static constexpr std::size_t kSize = 25;
    // This result is one byte, unlike the int32 results of the entry replies.
    std::uint8_t result;
    std::uint32_t protection;
    std::uint32_t type;
    std::uint64_t base;
    std::uint64_t size;
};

std::int32_t decode_int32(const std::uint8_t* bytes);
VersionReply decode_version(const std::uint8_t* bytes);
ProcessEntryReply decode_process_entry(const std::uint8_t* bytes);
ModuleEntryReply decode_module_entry(const std::uint8_t* bytes);
RegionInfoReply decode_region_info(const std::uint8_t* bytes);

}  // namespace memclient
