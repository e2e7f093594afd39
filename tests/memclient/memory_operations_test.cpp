// Reading, writing and querying memory, and pointer chains.

#include <cstring>
#include <string>

#include "memclient_fixture.h"

using namespace memclient_test;

namespace {

// These are the command bytes the server records. The tests count them to see which exchanges
// actually went out.
constexpr std::uint8_t kRead = 9;
constexpr std::uint8_t kWrite = 10;
constexpr std::uint8_t kQuery = 8;

class MemoryTest : public ServerTest {
protected:
    // The addresses of the recorded reads, as the server received them (64 bits).
    std::vector<std::uint64_t> read_addresses() const
    {
        // A read body leaves out the command byte, so bytes 0-3 are the handle and bytes 4-11 the
        // little-endian 64-bit address that is rebuilt here.
        std::vector<std::uint64_t> out;
        for (const auto& r : requests_of(kRead)) {
            std::uint64_t a = 0;
            for (int i = 0; i < 8; ++i)
                a |= static_cast<std::uint64_t>(r.body[4 + i]) << (8 * i);
            out.push_back(a);
        }
        return out;
    }
};

TEST_F(MemoryTest, WriteThenReadBack)
{
    // The cases cover one byte, a 4-byte value, text crossing a page edge at 0x9F000FFE (above 2
    // GB), 300 bytes, and 6000 bytes, which is more than one page.
    const struct {
        std::uint32_t address;
        std::string data;
    } cases[] = {
        {0x12340000, "A"},
        {0x12340100, std::string("\x78\x56\x34\x12", 4)},
        {0x9F000FFE, "across a page edge above 2 GB"},
        {0x12350000, std::string(300, 'q')},
        {0x12360000, std::string(6000, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Masking with ~0xFFF rounds down to the page start, and 0x2000 maps two pages. The
        // largest case, 6000 bytes from a page start, fits, and so does the 29-byte text starting
        // at 0x9F000FFE.
        server.map_region(kGamePid, c.address & ~0xFFFu, 0x2000);
        const auto size = static_cast<std::int32_t>(c.data.size());
        std::int32_t written = 0;
        ASSERT_TRUE(QzWriteProcessMemory(socket, handle, c.address, c.data.data(), size, &written));
        EXPECT_EQ(written, size);
        // The bytes are checked on the server side as well, so a matching read-back alone cannot
        // hide a write that went elsewhere.
        const auto on_device = server.read_bytes(kGamePid, c.address, c.data.size());
        EXPECT_EQ(std::string(on_device.begin(), on_device.end()), c.data);

        std::string back(c.data.size(), '\0');
        std::int32_t stored = 0;
        ASSERT_TRUE(QzReadProcessMemory(socket, handle, c.address, back.data(), size, &stored));
        EXPECT_EQ(stored, size);
        EXPECT_EQ(back, c.data);
    }
    // Without count pointers.
    const std::uint32_t v = 5;
    // Both calls must also succeed when no count pointer is given.
    EXPECT_TRUE(QzWriteProcessMemory(socket, handle, 0x12340000, &v, 4, nullptr));
    std::uint32_t r = 0;
    EXPECT_TRUE(QzReadProcessMemory(socket, handle, 0x12340000, &r, 4, nullptr));
    EXPECT_EQ(r, 5u);
}

// An unmapped read fails and leaves count at its sentinel 99. A read of 8 bytes at 0x40000FFC
// reaches only the 4 bytes left in that page, and it still succeeds with count 4. A write into
// read-only memory fails with count 0.
TEST_F(MemoryTest, ReadsAndWritesTheServerCannotDo)
{
    server.map_region(kGamePid, 0x40000000, 0x1000);
    server.map_region(kGamePid, 0x41000000, 0x1000, memserver::kPageReadOnly);
    std::uint8_t buffer[8];
    std::int32_t count = 99;
    EXPECT_FALSE(QzReadProcessMemory(socket, handle, 0x50000000, buffer, 4, &count)) << "unmapped";
    EXPECT_EQ(count, 99);
    // Four of eight bytes before the end of the mapping.
    EXPECT_TRUE(QzReadProcessMemory(socket, handle, 0x40000FFC, buffer, 8, &count));
    EXPECT_EQ(count, 4);
    // The server writes nothing into read-only memory and says so.
    EXPECT_FALSE(QzWriteProcessMemory(socket, handle, 0x41000000, buffer, 4, &count));
    EXPECT_EQ(count, 0);
}

TEST_F(MemoryTest, EmptyOrNegativeSizesAreRefusedWithoutAnExchange)
{
    std::uint8_t buffer[4] = {};
    // Zero and negative sizes must fail before anything is sent, so the request counters stay at
    // 0.
    for (std::int32_t size : {0, -1, -100000}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(QzWriteProcessMemory(socket, handle, 0x12340000, buffer, size, nullptr));
        EXPECT_FALSE(QzReadProcessMemory(socket, handle, 0x12340000, buffer, size, nullptr));
    }
    EXPECT_EQ(server.request_count(kWrite), 0u);
    EXPECT_EQ(server.request_count(kRead), 0u);
    // The architecture query is answered normally, which shows that no half-sent request left the
    // byte stream out of step.
    EXPECT_EQ(QzGetDeviceArchitecture(socket), 0) << "and the connection is still in step";
}

TEST_F(MemoryTest, RegionQuery)
{
    server.map_region(kGamePid, 0x08000000, 0x3000, memserver::kPageReadWrite, memserver::kMemPrivate);
    server.map_region(kGamePid, 0x09000000, 0x1000, memserver::kPageNoAccess, memserver::kMemMapped);
    struct Case {
        std::uint32_t address;
        std::size_t result;
        QzMemoryBasicInformation expected;
    } cases[] = {
        {0x08001234, 28, {0x08000000, 0x08000000, 1, 0x3000, 0x1000, 4, 0x20000}},
        {0x09000010, 28, {0x09000000, 0x09000000, 1, 0x1000, 0x10000, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        QzMemoryBasicInformation info;
        // Filling with 0xAB first makes any byte the query failed to write show up in the
        // byte-wise comparison. The 28 returned is the size of the full record.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_EQ(QzVirtualQueryEx(socket, handle, c.address, &info, sizeof info), c.result);
        EXPECT_EQ(std::memcmp(&info, &c.expected, sizeof info), 0)
            << std::hex << info.BaseAddress << " " << info.RegionSize << " " << info.State << " "
            << info.Protect << " " << info.Type;
    }

    // No region: nothing is touched.
    QzMemoryBasicInformation info;
    std::memset(&info, 0xAB, sizeof info);
    // At an address with no region the call returns 0 and leaves the record alone, so State still
    // holds the fill pattern.
    EXPECT_EQ(QzVirtualQueryEx(socket, handle, 0x70000000, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, 0xABABABABu);

    // A record too short is refused; a longer one is cleared to the given length.
    server.clear_requests();
    // A record of 27 bytes is refused before anything goes out: no query request is recorded.
    EXPECT_EQ(QzVirtualQueryEx(socket, handle, 0x08000000, &info, 27), 0u);
    EXPECT_EQ(server.request_count(kQuery), 0u);
    std::uint8_t big[40];
    std::memset(big, 0xCD, sizeof big);
    // With a length of 36 on a 40-byte buffer filled with 0xCD, bytes 28-35 come back as zero and
    // bytes 36-39 keep their 0xCD.
    EXPECT_EQ(QzVirtualQueryEx(socket, handle, 0x08000000,
                               reinterpret_cast<QzMemoryBasicInformation*>(big), 36),
              36u);
    EXPECT_EQ(std::vector<std::uint8_t>(big + 28, big + 40),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xCD, 0xCD, 0xCD, 0xCD}));
}

TEST_F(MemoryTest, PointerChainReadsTheValueAtEachStep)
{
    // The base holds p1 and p1 + 8 holds p2. With offsets {8, 12} the client reads at the base,
    // then at p1 + 8, and returns p2 + 12 = 0x0B00000C. It does not read that final address.
    const std::uint32_t base = 0x0C100000;
    const std::uint32_t p1 = 0x0A000000;
    const std::uint32_t p2 = 0x0B000000;
    server.write_u32(kGamePid, base, p1);
    server.write_u32(kGamePid, p1 + 8, p2);
    EXPECT_EQ(QzGetPointerAddress(socket, handle, base, {8, 12}), static_cast<std::int32_t>(p2 + 12));
    EXPECT_EQ(read_addresses(), (std::vector<std::uint64_t>{base, p1 + 8}));

    server.clear_requests();
    // With a single offset, only the base is read, and the result is p1 + 0x40.
    EXPECT_EQ(QzGetPointerAddress(socket, handle, base, {0x40}), static_cast<std::int32_t>(p1 + 0x40))
        << "one offset: one read, at the base itself";
    EXPECT_EQ(read_addresses(), (std::vector<std::uint64_t>{base}));
}

TEST_F(MemoryTest, PointerChainFailures)
{
    server.write_u32(kGamePid, 0x0C100000, 0x0A000000);  // points into nothing
    server.write_u32(kGamePid, 0x0C200000, 0xFFFFFFF0);  // the next step wraps
    server.write_u32(kGamePid, 0x00000008, 0x11111111);
    const struct {
        const char* what;
        std::int32_t base;
        std::vector<std::int32_t> offsets;
        std::int32_t result;
        std::size_t reads;
    } cases[] = {
        {"empty list", 0x0C100000, {}, -1, 0},
        {"base -1", -1, {4}, -1, 0},
        {"unreadable step", 0x0C100000, {4, 4}, -1, 2},
        {"unreadable base", 0x0D000000, {4}, -1, 1},
        {"wrapping arithmetic", 0x0C200000, {0x18, 0x20}, 0x11111131, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clear_requests();
        EXPECT_EQ(QzGetPointerAddress(socket, handle, c.base, c.offsets), c.result);
        EXPECT_EQ(server.request_count(kRead), c.reads);
    }
}

TEST_F(MemoryTest, ReadAndWriteAtTheEndOfAChain)
{
    // The chain includes a negative step (-0x8), so offsets must be added as signed values.
    const std::vector<std::int32_t> offsets = {0x1C, -0x8, 0x244};
    const std::uint32_t target = 0x9E001000;
    server.place_pointer_chain(kGamePid, 0x0C300000, offsets, target);
    server.write_text(kGamePid, target, "Wexa");

    // Five zeroed bytes leave room for the terminator after the 4 bytes read.
    char name[5] = {};
    std::int32_t stored = 0;
    ASSERT_TRUE(QzReadDataPointer(socket, handle, 0x0C300000, offsets, name, 4, &stored));
    EXPECT_STREQ(name, "Wexa");
    EXPECT_EQ(stored, 4);

    const std::uint32_t level = 87;
    std::int32_t written = 0;
    // The value is written through the same chain, so the 87 replaces the first four bytes of the
    // text placed at target.
    ASSERT_TRUE(QzWriteDataPointer(socket, handle, 0x0C300000, offsets, &level, 4, &written));
    EXPECT_EQ(written, 4);
    EXPECT_EQ(server.read_u32(kGamePid, target), 87u);
}

TEST_F(MemoryTest, BrokenChainIsNotSentOnAsAddressMinusOne)
{
    server.write_u32(kGamePid, 0x0C100000, 0x0A000000);  // the second step is unmapped
    std::uint32_t value = 0;
    const std::vector<std::int32_t> offsets = {4, 8};
    // The second read, at 0x0A000004, fails. Neither call may then send a request at the failed
    // result -1, which would appear as ~0ull once sign-extended to 64 bits. The write must not go
    // out at all.
    EXPECT_FALSE(QzReadDataPointer(socket, handle, 0x0C100000, offsets, &value, 4, nullptr));
    EXPECT_FALSE(QzWriteDataPointer(socket, handle, 0x0C100000, offsets, &value, 4, nullptr));
    for (std::uint64_t a : read_addresses())
        EXPECT_NE(a, ~0ull);
    EXPECT_EQ(server.request_count(kWrite), 0u);
}

}  // namespace
