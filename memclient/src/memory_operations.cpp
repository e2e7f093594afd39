// Reading, writing and querying the memory of an opened process, also through pointer
// chains.

#include <algorithm>
#include <cstring>

#include "exchange.h"
#include "memclient/qz.h"

using namespace memclient;

namespace {

// QzVirtualQueryEx fills nothing unless the caller's length holds at least one whole record.
constexpr std::size_t kRecordSize = sizeof(QzMemoryBasicInformation);
// Up to this many data bytes are taken in the same receive as the count.
constexpr std::size_t kBytesWithTheCount = 1024;
// Protection and state values in the form the filled record uses; a no-access region is reported
// as free.
constexpr std::uint32_t kPageNoAccess = 1;
constexpr std::uint32_t kMemCommit = 0x1000;
constexpr std::uint32_t kMemFree = 0x10000;

bool read_pointer(QzSocket socket, std::int32_t process, std::uint32_t address,
                  std::uint32_t* value)
{
    std::uint8_t bytes[4];
    std::int32_t stored = 0;
    // A read that stores fewer than 4 bytes counts as a broken link in the chain.
    if (!QzReadProcessMemory(socket, process, address, bytes, 4, &stored) || stored != 4)
        return false;
    *value = static_cast<std::uint32_t>(decode_int32(bytes));
    return true;
}

}  // namespace

bool QzReadProcessMemory(QzSocket socket, std::int32_t process, std::uint32_t address,
                         void* buffer, std::int32_t size, std::int32_t* bytes_read)
{
    // Nothing to store into, or a size the server would take as four gigabytes.
    if (buffer == nullptr || size <= 0)
        return false;
    Exchange exchange(socket);
    if (!exchange.send_command(ServerCommand::ReadProcessMemory, kMoreFollows) ||
        !exchange.send(encode(ReadMemoryRequest{process, address, size})))
        return false;
    // The count and the bytes it announces usually arrive together: one receive takes
    // both. Nothing beyond this reply can be in the stream, so it never reads too far.
    std::uint8_t head[4 + kBytesWithTheCount];
    // Receives at least the 4-byte count and at most the count plus min(size, 1024) data bytes;
    // for size 16 that is between 4 and 20 bytes.
    const std::size_t got = exchange.receive_between(
        head, 4, 4 + std::min<std::size_t>(static_cast<std::size_t>(size), kBytesWithTheCount));
    if (got == 0)
        return false;
    const std::int32_t count = decode_int32(head);
    const std::size_t early = got - 4;
    // A count of 0 or less means nothing was read, and early bytes beyond the count mean the
    // stream is out of step. The connection is abandoned only when extra bytes were taken, because
    // otherwise the reply has already been consumed in full.
    if (count <= 0 || early > static_cast<std::size_t>(count)) {
        if (early > 0)
            exchange.abandon();  // bytes the count does not account for
        return false;
    }
    // Stores at most size bytes and drains the rest: a count of 100 for a size of 64 stores 64 and
    // discards 36.
    const std::int32_t stored = std::min(count, size);
    const std::int64_t surplus = static_cast<std::int64_t>(count) - stored;
    // A surplus above 1 MiB is not read through; the connection is given up instead.
    if (surplus > kMaxDiscardedBytes) {
        exchange.abandon();
        return false;
    }
    // early never exceeds stored, since it is at most min(size, 1024) and at most count.
    std::memcpy(buffer, head + 4, early);
    auto* rest = static_cast<std::uint8_t*>(buffer) + early;
    // For stored 64 with early 20, the remaining 44 bytes are received straight into the buffer
    // before the surplus is drained.
    if (!exchange.receive(rest, static_cast<std::size_t>(stored) - early) ||
        !exchange.discard(static_cast<std::size_t>(surplus)))
        return false;
    if (bytes_read)
        *bytes_read = stored;
    return true;
}

bool QzWriteProcessMemory(QzSocket socket, std::int32_t process, std::uint32_t address,
                          const void* data, std::int32_t size, std::int32_t* bytes_written)
{
    // The server sends no reply to an empty write; waiting for one would stall.
    if (data == nullptr || size <= 0)
        return false;
    Exchange exchange(socket);
    std::int32_t written = 0;
    if (!exchange.send_command(ServerCommand::WriteProcessMemory, kMoreFollows) ||
        !exchange.send(encode(WriteMemoryRequest{process, address, size}), kMoreFollows) ||
        !exchange.send(data, static_cast<std::size_t>(size)) || !exchange.receive_int32(&written))
        return false;
    if (bytes_written)
        *bytes_written = written;
    // The server's count of written bytes decides the result: 0 is failure, and any nonzero count,
    // even one short of size, is success.
    return written != 0;
}

std::size_t QzVirtualQueryEx(QzSocket socket, std::int32_t process, std::uint32_t address,
                             QzMemoryBasicInformation* info, std::size_t length)
{
    if (info == nullptr || length < kRecordSize)
        return 0;
    Exchange exchange(socket);
    std::uint8_t block[RegionInfoReply::kSize];
    if (!exchange.send_command(ServerCommand::VirtualQueryEx, kMoreFollows) ||
        !exchange.send(encode(QueryRegionRequest{process, address})) ||
        !exchange.receive(block, sizeof block))
        return 0;
    const RegionInfoReply reply = decode_region_info(block);
    if (reply.result == 0)
        return 0;
    // The whole length the caller passed is zeroed, not only the record. The allocation base is
    // taken to be the region base, and AllocationProtect is always 1.
    std::memset(info, 0, length);
    info->BaseAddress = static_cast<std::uint32_t>(reply.base);
    info->AllocationBase = static_cast<std::uint32_t>(reply.base);
    info->AllocationProtect = 1;
    info->RegionSize = static_cast<std::uint32_t>(reply.size);
    info->Protect = reply.protection;
    // A no-access region is reported free with type 0; any other protection is reported committed
    // with the server's type.
    if (reply.protection == kPageNoAccess) {
        info->State = kMemFree;
        info->Type = 0;
    } else {
        info->State = kMemCommit;
        info->Type = reply.type;
    }
    // The caller's length is returned, not the record size, so any nonzero result means the record
    // was filled.
    return length;
}

std::int32_t QzGetPointerAddress(QzSocket socket, std::int32_t process, std::int32_t base,
                                 const std::vector<std::int32_t>& offsets)
{
    // -1 is the failure value throughout, so a base of -1 or an empty offset list cannot start a
    // chain.
    if (base == -1 || offsets.empty())
        return -1;
    std::uint32_t pointer = 0;
    if (!read_pointer(socket, process, static_cast<std::uint32_t>(base), &pointer))
        return -1;
    // Every offset but the last is added to the pointer read so far and dereferenced again. With
    // base B and offsets {0x10, 0x8}, p = [B], then p = [p + 0x10], and the result is p + 0x8.
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        const std::uint32_t next = pointer + static_cast<std::uint32_t>(offsets[i]);
        if (!read_pointer(socket, process, next, &pointer))
            return -1;
    }
    // The last offset is only added, never read through, and the sum wraps in unsigned 32-bit
    // arithmetic.
    return static_cast<std::int32_t>(pointer + static_cast<std::uint32_t>(offsets.back()));
}

bool QzReadDataPointer(QzSocket socket, std::int32_t process, std::int32_t base,
                       const std::vector<std::int32_t>& offsets, void* buffer, std::int32_t size,
                       std::int32_t* bytes_read)
{
    const std::int32_t address = QzGetPointerAddress(socket, process, base, offsets);
    // A broken chain is not an address to read at.
    if (address == -1)
        return false;
    return QzReadProcessMemory(socket, process, static_cast<std::uint32_t>(address), buffer, size,
                               bytes_read);
}

bool QzWriteDataPointer(QzSocket socket, std::int32_t process, std::int32_t base,
                        const std::vector<std::int32_t>& offsets, const void* data,
                        std::int32_t size, std::int32_t* bytes_written)
{
    const std::int32_t address = QzGetPointerAddress(socket, process, base, offsets);
    if (address == -1)
        return false;
    return QzWriteProcessMemory(socket, process, static_cast<std::uint32_t>(address), data, size,
                                bytes_written);
}
