#pragma once
// A memory server of our own for tests and end-to-end runs: it speaks the memory-server
// protocol (version 1 layouts) on 127.0.0.1, serves several connections at once, and
// simulates a device with processes, modules and sparse 32-bit memory. Knobs make it
// misbehave the ways a real peer can.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace memserver {

constexpr std::uint32_t kPageNoAccess = 1;
constexpr std::uint32_t kPageReadOnly = 2;
constexpr std::uint32_t kPageReadWrite = 4;
constexpr std::uint32_t kMemPrivate = 0x20000;
constexpr std::uint32_t kMemMapped = 0x40000;
constexpr std::uint32_t kPageSize = 4096;

// The reply faults a test can ask for.
enum class Fault {
    SplitReply,       // the reply goes out in two segments, 20 ms apart
    HalfBlockThenClose,  // half of the reply's first block, then the connection closes
    Stall,            // the request is read and never answered
    BogusNameLength,  // a process or module entry announces a name of 2^31-1 bytes
    EndlessProcessList,  // process entries never run out
    Drip,             // the reply goes out one byte every 10 ms
};

// What a read reply announces.
enum class ReadCount {
    Exact,      // the bytes that could be read
    Oversized,  // that count plus `extra`, with `extra` filler bytes after the data
    Zero,       // 0, nothing follows
};

struct Request {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> body;  // the bytes after the command byte, data included
};

class FakeMemoryServer {
public:
    FakeMemoryServer();
    ~FakeMemoryServer();
    FakeMemoryServer(const FakeMemoryServer&) = delete;
    FakeMemoryServer& operator=(const FakeMemoryServer&) = delete;

    // Listens on 127.0.0.1 at `port` (0: a port the system picks). False when it cannot.
    bool start(std::uint16_t port = 0);
    std::uint16_t port() const;
    // Closes the listener and every connection; waits for their threads.
    void stop();
    // True once a client sent the terminate command (the server then stops listening).
    bool terminated() const;
    void wait_until_terminated() const;

    // The device.
    void set_version(std::int32_t number, std::string text);
    void set_architecture(std::uint8_t code);
    void add_process(std::uint32_t pid, std::string name);
    // The process ends: its memory, modules and open handles go with it.
    void remove_process(std::uint32_t pid);
    void add_module(std::uint32_t pid, std::uint64_t base, std::int32_t size, std::string name);
    // Maps whole pages covering [base, base + size) with one protection and type.
    void map_region(std::uint32_t pid, std::uint32_t base, std::uint32_t size,
                    std::uint32_t protection = kPageReadWrite, std::uint32_t type = kMemPrivate);
    // Places bytes, mapping read-write pages where nothing is mapped yet.
    void write_bytes(std::uint32_t pid, std::uint32_t address, const void* data, std::size_t size);
    void write_u32(std::uint32_t pid, std::uint32_t address, std::uint32_t value);
    void write_text(std::uint32_t pid, std::uint32_t address, const std::string& text);  // with a 0
    std::vector<std::uint8_t> read_bytes(std::uint32_t pid, std::uint32_t address,
                                         std::size_t size) const;
    std::uint32_t read_u32(std::uint32_t pid, std::uint32_t address) const;
    // Fresh zeroed read-write memory of the process, never handed out twice.
    std::uint32_t allocate(std::uint32_t pid, std::uint32_t size);
    // Builds the pointers that make the chain (base, offsets) end at `target`: the value
    // at base, then at each step plus its offset, plus the last offset.
    void place_pointer_chain(std::uint32_t pid, std::uint32_t base,
                             const std::vector<std::int32_t>& offsets, std::uint32_t target);

    // Failures. A fault applies to replies of `command` (every command when empty),
    // `times` times (always when negative).
    void inject(Fault fault, std::optional<std::uint8_t> command = std::nullopt, int times = -1);
    void clear_faults();
    void set_read_count(ReadCount mode, std::int32_t extra = 4);
    // Open-process requests answer handle 0 while set.
    void set_open_refused(bool refused);

    // What the clients did.
    void record_requests(bool on);
    std::vector<Request> requests() const;
    void clear_requests();
    std::size_t request_count(std::uint8_t command) const;
    int open_snapshots() const;
    int open_process_handles() const;
    int connections_accepted() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace memserver
