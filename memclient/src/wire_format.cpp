/*
 * Serialises request structs into fixed little-endian byte arrays and reads reply blocks back one
 * byte at a time, so the layout is the same on any host byte order. bits first turns a signed
 * field into its unsigned pattern, so put writes exactly the low N bytes. Addresses pass through
 * wire_address and take 8 bytes. Each decoder reads at least its reply's kSize bytes from the
 * pointer.
 */
#include "wire_format.h"

#include <cstddef>

namespace memclient {
namespace {

template <std::size_t N>
void put(std::uint8_t* out, std::uint64_t value)
{
    // Byte i takes bits 8i to 8i+7, least significant first: 0x12345678 with N = 4 gives 78 56 34
    // 12.
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <std::size_t N>
std::uint64_t get(const std::uint8_t* in)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < N; ++i)
        value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return value;
}

std::uint64_t bits(std::int64_t value) { return static_cast<std::uint64_t>(value); }
// Going through uint32 keeps -1 at 0xFFFFFFFF instead of 64 one-bits; with N = 4 the same four
// bytes are written either way.
std::uint64_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

std::array<std::uint8_t, 4> encode_int32(std::int32_t value)
{
    std::array<std::uint8_t, 4> out{};
    put<4>(out.data(), bits(value));
    return out;
}

std::array<std::uint8_t, 8> encode(const SnapshotRequest& request)
{
    std::array<std::uint8_t, 8> out{};
    put<4>(out.data(), bits(request.flags));
    put<4>(out.data() + 4, bits(request.process_id));
    return out;
}

std::array<std::uint8_t, 12> encode(const QueryRegionRequest& request)
{
    std::array<std::uint8_t, 12> out{};
    put<4>(out.data(), bits(request.process));
    put<8>(out.data() + 4, bits(wire_address(request.address)));
    return out;
}

std::array<std::uint8_t, 17> encode(const ReadMemoryRequest& request)
{
    std::array<std::uint8_t, 17> out{};
    put<4>(out.data(), bits(request.process));
    put<8>(out.data() + 4, bits(wire_address(request.address)));
    // Layout: process in bytes 0-3, address in 4-11, size in 12-15, compression flag at 16.
    put<4>(out.data() + 12, bits(request.size));
    out[16] = 0;  // no compression
    return out;
}

std::array<std::uint8_t, 16> encode(const WriteMemoryRequest& request)
{
    std::array<std::uint8_t, 16> out{};
    put<4>(out.data(), bits(request.process));
    put<8>(out.data() + 4, bits(wire_address(request.address)));
    put<4>(out.data() + 12, bits(request.size));
    return out;
}

std::int32_t decode_int32(const std::uint8_t* bytes)
{
    // The uint32 step keeps the value in 32 bits before the signed cast, so bytes FF FF FF FF
    // decode to -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(get<4>(bytes)));
}

VersionReply decode_version(const std::uint8_t* bytes)
{
    return {decode_int32(bytes), bytes[4]};
}

ProcessEntryReply decode_process_entry(const std::uint8_t* bytes)
{
    return {decode_int32(bytes), decode_int32(bytes + 4), decode_int32(bytes + 8)};
}

ModuleEntryReply decode_module_entry(const std::uint8_t* bytes)
{
    // Layout: result in bytes 0-3, base in 4-11, size in 12-15 and name length in 16-19, which
    // gives kSize 20.
    return {decode_int32(bytes), static_cast<std::int64_t>(get<8>(bytes + 4)),
            decode_int32(bytes + 12), decode_int32(bytes + 16)};
}

RegionInfoReply decode_region_info(const std::uint8_t* bytes)
{
    // The one-byte result puts every later field at an odd offset: protection in bytes 1-4, type
    // in 5-8, base in 9-16 and size in 17-24.
    return {bytes[0], static_cast<std::uint32_t>(get<4>(bytes + 1)),
            static_cast<std::uint32_t>(get<4>(bytes + 5)), get<8>(bytes + 9), get<8>(bytes + 17)};
}

}  // namespace memclient
