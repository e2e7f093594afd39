// Reads per second through the Qz functions against the fake server on 127.0.0.1, beside
// the same exchanges done by a minimal raw-socket client (one send per request).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "memclient/qz.h"
#include "memserver/fake_memory_server.h"

namespace {

// These values are shared by the server setup and by both clients, so every benchmark reads the
// same 87 through the same chain.
constexpr std::uint32_t kPid = 4321;
constexpr std::uint32_t kValueAddress = 0x9E000010;
constexpr std::uint32_t kChainBase = 0x0C101000;
const std::vector<std::int32_t> kOffsets = {0x1C, 0x10, 0x244};

memserver::FakeMemoryServer& server()
{
    // A function-local static is built once, on the first call. It is created with new and never
    // deleted, so one server with one process outlives every benchmark. place_pointer_chain builds
    // the pointers so that kChainBase with kOffsets ends at kValueAddress.
    static memserver::FakeMemoryServer* s = [] {
        auto* created = new memserver::FakeMemoryServer;
        created->add_process(kPid, "com.korvath.zenq");
        created->write_u32(kPid, kValueAddress, 87);
        created->place_pointer_chain(kPid, kChainBase, kOffsets, kValueAddress);
        created->start();
        return created;
    }();
    return *s;
}

// The raw client: one request in one send, the reply in one receive.
class RawClient {
public:
    // Connects to the loopback port and sends a 5-byte request: command byte 3, then the pid in
    // host byte order. The 4-byte reply is kept as handle_ for every later read. MSG_WAITALL makes
    // recv return only once all four bytes are in.
    explicit RawClient(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        std::uint8_t request[5] = {3};
        std::memcpy(request + 1, &kPid, 4);
        ::send(fd_, request, sizeof request, 0);
        ::recv(fd_, &handle_, 4, MSG_WAITALL);
    }
    ~RawClient() { ::close(fd_); }

    // Builds the 18-byte read request in one buffer so it goes out in one send. Byte 0 is command
    // 9, bytes 1-4 the handle, bytes 5-12 the address as 64 bits, bytes 13-16 the size and byte 17
    // a zero. The value comes from bytes 4-7 of the 8-byte reply; the first four bytes are not
    // checked.
    std::uint32_t read4(std::uint32_t address)
    {
        std::uint8_t request[18];
        request[0] = 9;
        std::memcpy(request + 1, &handle_, 4);
        // The address is widened through int32_t, so it is sign-extended. For example, 0x9E000010
        // goes out as 0xFFFFFFFF9E000010.
        const std::int64_t wide = static_cast<std::int32_t>(address);
        std::memcpy(request + 5, &wide, 8);
        const std::int32_t size = 4;
        std::memcpy(request + 13, &size, 4);
        request[17] = 0;
        ::send(fd_, request, sizeof request, 0);
        std::uint8_t reply[8];
        ::recv(fd_, reply, sizeof reply, MSG_WAITALL);
        std::uint32_t value;
        std::memcpy(&value, reply + 4, 4);
        return value;
    }

private:
    int fd_ = -1;
    std::int32_t handle_ = 0;
};

// Times one 4-byte read per iteration through the Qz layer. Any failure or wrong value marks the
// run as errored rather than timing bad exchanges.
void BM_QzRead4(benchmark::State& state)
{
    QzStartup();
    const QzSocket socket = QzServerConnect(server().port(), 1000);
    const std::int32_t process = QzOpenProcess(socket, 0, false, kPid);
    std::uint32_t value = 0;
    for (auto _ : state) {
        if (!QzReadProcessMemory(socket, process, kValueAddress, &value, 4, nullptr) || value != 87)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    // Counting one item per iteration makes the report show reads per second.
    state.SetItemsProcessed(state.iterations());
    QzServerCloseConnection(socket);
}
// Real time is used because most of each exchange is spent waiting on the server's threads, which
// the benchmark thread's CPU time would not show.
BENCHMARK(BM_QzRead4)->MinTime(2.0)->UseRealTime();

// The baseline uses raw sockets only, so it needs no QzStartup.
void BM_RawRead4(benchmark::State& state)
{
    RawClient client(server().port());
    for (auto _ : state) {
        const std::uint32_t value = client.read4(kValueAddress);
        if (value != 87)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawRead4)->MinTime(2.0)->UseRealTime();

// Times a whole three-offset chain done in one Qz call, to compare against the four separate raw
// reads below.
void BM_QzChain3(benchmark::State& state)
{
    QzStartup();
    const QzSocket socket = QzServerConnect(server().port(), 1000);
    const std::int32_t process = QzOpenProcess(socket, 0, false, kPid);
    std::uint32_t value = 0;
    for (auto _ : state) {
        if (!QzReadDataPointer(socket, process, kChainBase, kOffsets, &value, 4, nullptr) || value != 87)
            state.SkipWithError("chain failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    QzServerCloseConnection(socket);
}
BENCHMARK(BM_QzChain3)->MinTime(2.0)->UseRealTime();

void BM_RawChain3(benchmark::State& state)
{
    RawClient client(server().port());
    for (auto _ : state) {
        // The raw walk reads the pointer at the base, adds each offset but the last and reads
        // again, then reads the value at the last pointer plus the last offset. With three offsets
        // that is four read4 calls per iteration.
        std::uint32_t p = client.read4(kChainBase);
        for (std::size_t i = 0; i + 1 < kOffsets.size(); ++i)
            p = client.read4(p + static_cast<std::uint32_t>(kOffsets[i]));
        const std::uint32_t value = client.read4(p + static_cast<std::uint32_t>(kOffsets.back()));
        if (value != 87)
            state.SkipWithError("chain failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawChain3)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
