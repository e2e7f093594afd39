/*
 * Simulates a device memory server on a loopback socket for tests. An accept thread gives each
 * connection its own thread. That thread reads a one-byte command and the fixed body size that
 * command needs, then builds a little-endian reply under the State mutex from the simulated
 * processes, pages, handles and snapshots. Fault rules and read-count modes, set through the
 * test-facing methods, change how a reply is built or sent: split, dripped, cut short or stalled.
 * The test methods that place or read memory take the same mutex as the connection threads. stop,
 * also run by the destructor, joins the accept thread first, then shuts down and joins the
 * connection threads it takes over.
 */
#include "memserver/fake_memory_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "socket_shim.h"

namespace memserver {
namespace {

using Bytes = std::vector<std::uint8_t>;

// First address that allocate hands out in each process; process() seeds heap_next with it.
constexpr std::uint32_t kHeapStart = 0x60000000;
// Name length sent under the BogusNameLength fault: the largest int32, far beyond the bytes that
// actually follow.
constexpr std::int32_t kBogusNameLength = 0x7FFFFFFF;
// Caps the 0xEE filler appended in ReadCount::Oversized mode, so a large read_extra cannot make
// the reply huge.
constexpr std::size_t kMaxFiller = 2 * 1024 * 1024;

// Command byte values as they arrive on the wire; handle switches on them, and byte values not
// listed get no reply at all.
enum Command : std::uint8_t {
    kGetVersion = 0,
    kCloseConnection = 1,
    kTerminateServer = 2,
    kOpenProcess = 3,
    kCreateSnapshot = 4,
    kProcessFirst = 5,
    kProcessNext = 6,
    kCloseHandle = 7,
    kVirtualQuery = 8,
    kReadMemory = 9,
    kWriteMemory = 10,
    kGetArchitecture = 21,
    kModuleFirst = 22,
    kModuleNext = 23,
};

// Appends value as sizeof(T) little-endian bytes; e.g. put<std::int32_t>(out, 0x100) appends 00 01
// 00 00. A negative int32 sign-extends through uint64_t, but only its low four bytes are kept.
template <typename T>
void put(Bytes& out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
}

// Reads sizeof(T) little-endian bytes starting at in, so the caller must supply that many; bytes
// FF FF FF FF read as std::int32_t give -1.
template <typename T>
T get(const std::uint8_t* in)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return static_cast<T>(value);
}

// One page of a simulated process; its key in Process::pages is the page number, so an address is
// number * kPageSize + offset.
struct Page {
    std::uint32_t protection = kPageReadWrite;
    std::uint32_t type = kMemPrivate;
    Bytes bytes;  // empty until written: reads as zeros
};

// A module entry, copied into module snapshots and sent field by field; size goes out as an int32.
struct Module {
    std::uint64_t base;
    std::int32_t size;
    std::string name;
};

// pages holds only mapped pages; a page number absent from the map is unmapped and stops reads,
// writes and queries there.
struct Process {
    std::uint32_t pid;
    std::string name;
    std::vector<Module> modules;
    std::map<std::uint32_t, Page> pages;  // by page number
    // Bump pointer for allocate; it only moves up, in steps of 16 bytes.
    std::uint32_t heap_next = kHeapStart;
};

// A copy taken when the snapshot is created, so later changes to the processes don't show in it.
// modules decides which First/Next commands accept the handle; next is the cursor those commands
// share.
struct Snapshot {
    bool modules = false;
    std::vector<std::pair<std::uint32_t, std::string>> processes;
    std::vector<Module> module_list;
    std::size_t next = 0;
};

// remaining is how many more requests the rule applies to: 0 is spent, a negative value never runs
// out. An empty command matches every command.
struct FaultRule {
    Fault fault;
    std::optional<std::uint8_t> command;
    int remaining;
};

// done is set by the serving thread as its last act, so the accept loop may then join the thread
// and free the entry; socket turns kNoSocket once it is closed under connections_mutex.
struct Connection {
    shim::Socket socket = shim::kNoSocket;
    std::thread thread;
    std::atomic<bool> done{false};
};

// Buffered reading of one connection's requests. It looks at the stop flag while it
// waits: on Windows a shutdown from another thread does not end a blocked receive.
class Reader {
public:
    // stopping is the server's own flag, held by reference and read while waiting, so it must
    // outlive the reader.
    Reader(shim::Socket socket, const std::atomic<bool>& stopping)
        : socket_(socket), stopping_(stopping), buffer_(64 * 1024)
    {
    }

    // Fills exactly size bytes, refilling the 64 KiB buffer from the socket as needed. It returns
    // false when the peer closes, a receive fails, or stopping is set while nothing is buffered;
    // bytes already copied before a false return are not handed back separately.
    bool read(void* out, std::size_t size)
    {
        auto* p = static_cast<std::uint8_t*>(out);
        while (size > 0) {
            if (begin_ == end_) {
                // Waits in 50 ms slices, so a raised stop flag is noticed within about that long.
                while (!shim::wait_readable(socket_, 50)) {
                    if (stopping_)
                        return false;
                }
                const long n = shim::receive(socket_, buffer_.data(), buffer_.size());
                // The socket is non-blocking: readiness can still yield no data, and then the wait
                // simply repeats.
                if (n < 0 && shim::would_block())
                    continue;
                // Zero means the peer closed; any other failed receive also ends the read.
                if (n <= 0)
                    return false;
                begin_ = 0;
                end_ = static_cast<std::size_t>(n);
            }
            // Takes what is buffered, up to what is still asked for; e.g. a 17-byte body with 10
            // bytes buffered takes 10, then refills for the last 7.
            const std::size_t take = std::min(size, end_ - begin_);
            std::memcpy(p, buffer_.data() + begin_, take);
            begin_ += take;
            p += take;
            size -= take;
        }
        return true;
    }

private:
    shim::Socket socket_;
    const std::atomic<bool>& stopping_;
    Bytes buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// A sign-extended 32-bit address, or nothing for any other 64-bit value.
std::optional<std::uint32_t> device_address(std::int64_t wire)
{
    // Accepts only values whose upper 32 bits repeat bit 31: 0x000000007FFFFFFF gives 0x7FFFFFFF
    // and 0xFFFFFFFF80000000 gives 0x80000000, while 0x0000000080000000 is rejected because
    // 0x80000000 sign-extends to a negative value.
    const auto low = static_cast<std::uint32_t>(wire);
    if (static_cast<std::int64_t>(static_cast<std::int32_t>(low)) != wire)
        return std::nullopt;
    return low;
}

}  // namespace

// mutex guards the device data, fault rules and records; counts and accepted are atomics read
// without it; listener, accept_thread and connections belong to start, stop and the accept loop,
// with the list guarded by connections_mutex.
struct FakeMemoryServer::State {
    mutable std::mutex mutex;  // everything of the device, the faults and the records
    // Notified by mark_terminated after it sets terminated; wait_until_terminated sleeps on it.
    mutable std::condition_variable terminated_changed;
    std::int32_t version_number = 1;
    std::string version_text = "CHEATENGINE Network 2.0";
    std::uint8_t architecture = 0;
    std::vector<Process> processes;
    // Handle number to pid; requests with the handle find the process only while that pid is still
    // in processes.
    std::map<std::int32_t, std::uint32_t> process_handles;
    std::map<std::int32_t, Snapshot> snapshots;
    // One counter feeds both process and snapshot handles, so a handle value sits in at most one
    // of the two maps and CloseHandle can try both.
    std::int32_t next_handle = 0x100;
    std::vector<FaultRule> faults;
    ReadCount read_count = ReadCount::Exact;
    // Added to the claimed count in Oversized mode, and the number of filler bytes sent when
    // positive.
    std::int32_t read_extra = 4;
    bool open_refused = false;
    bool recording = false;
    std::vector<Request> requests;
    // One counter per possible command byte, indexed by the raw byte, so any received value has a
    // slot.
    std::array<std::atomic<std::size_t>, 256> counts{};
    std::atomic<int> accepted{0};
    bool terminated = false;

    shim::Socket listener = shim::kNoSocket;
    std::uint16_t port = 0;
    std::thread accept_thread;
    std::atomic<bool> stopping{false};
    std::mutex connections_mutex;
    std::list<std::unique_ptr<Connection>> connections;

    // Linear search; null for an unknown pid.
    Process* find(std::uint32_t pid)
    {
        for (auto& p : processes)
            if (p.pid == pid)
                return &p;
        return nullptr;
    }
    // The const overload reuses the non-const search, which only looks and changes nothing.
    const Process* find(std::uint32_t pid) const
    {
        return const_cast<State*>(this)->find(pid);
    }
    // Finds or creates, so setup calls for a pid not added yet create it with an empty name and
    // the default heap start.
    Process& process(std::uint32_t pid)
    {
        if (Process* p = find(pid))
            return *p;
        processes.push_back(Process{pid, std::string(), {}, {}, kHeapStart});
        return processes.back();
    }

    // Marks each page touching [base, base + size) as mapped. With keep_existing, pages already
    // present keep their protection and type; otherwise they take the new ones. Stored bytes are
    // never cleared here.
    void map_pages(Process& p, std::uint32_t base, std::uint64_t size, std::uint32_t protection,
                   std::uint32_t type, bool keep_existing)
    {
        if (size == 0)
            return;
        const std::uint64_t first = base / kPageSize;
        // The sum is taken in 64 bits so it cannot wrap; size 0 is excluded above because base 0
        // would then underflow to a huge last page.
        const std::uint64_t last = (static_cast<std::uint64_t>(base) + size - 1) / kPageSize;
        // Page numbers above 0xFFFFF are never created here.
        for (std::uint64_t n = first; n <= last && n <= 0xFFFFF; ++n) {
            auto it = p.pages.find(static_cast<std::uint32_t>(n));
            if (it != p.pages.end()) {
                if (!keep_existing) {
                    it->second.protection = protection;
                    it->second.type = type;
                }
                continue;
            }
            Page page;
            page.protection = protection;
            page.type = type;
            p.pages.emplace(static_cast<std::uint32_t>(n), std::move(page));
        }
    }

    // Copies bytes out while the pages are mapped and readable; returns how many.
    std::size_t read_memory(const Process& p, std::uint32_t address, std::uint8_t* out,
                            std::size_t size) const
    {
        // Stops at the first unmapped or no-access page, so the count is the readable prefix;
        // pages never written read as zeros.
        std::size_t done = 0;
        while (done < size) {
            const std::uint64_t at = static_cast<std::uint64_t>(address) + done;
            // Addresses never wrap past the top of the 32-bit space; the copy just ends there.
            if (at > 0xFFFFFFFFull)
                break;
            const auto it = p.pages.find(static_cast<std::uint32_t>(at / kPageSize));
            if (it == p.pages.end() || it->second.protection == kPageNoAccess)
                break;
            const std::size_t offset = at % kPageSize;
            // Each chunk ends at the page boundary or at the end of the request, whichever comes
            // first.
            const std::size_t take = std::min<std::size_t>(size - done, kPageSize - offset);
            if (it->second.bytes.empty())
                std::memset(out + done, 0, take);
            else
                std::memcpy(out + done, it->second.bytes.data() + offset, take);
            done += take;
        }
        return done;
    }

    // Like read_memory but also stops at read-only pages; a page gets a zeroed byte store on its
    // first write. Returns how many bytes landed before the first refused page.
    std::size_t write_memory(Process& p, std::uint32_t address, const std::uint8_t* data,
                             std::size_t size)
    {
        std::size_t done = 0;
        while (done < size) {
            const std::uint64_t at = static_cast<std::uint64_t>(address) + done;
            if (at > 0xFFFFFFFFull)
                break;
            auto it = p.pages.find(static_cast<std::uint32_t>(at / kPageSize));
            if (it == p.pages.end() || it->second.protection == kPageNoAccess ||
                it->second.protection == kPageReadOnly)
                break;
            Page& page = it->second;
            if (page.bytes.empty())
                page.bytes.assign(kPageSize, 0);
            const std::size_t offset = at % kPageSize;
            const std::size_t take = std::min<std::size_t>(size - done, kPageSize - offset);
            std::memcpy(page.bytes.data() + offset, data + done, take);
            done += take;
        }
        return done;
    }

    // The first rule that matches and has uses left wins, in insertion order; the use is spent
    // unless remaining is negative. Each request calls this once, so it spends at most one use.
    std::optional<Fault> take_fault(std::uint8_t command)
    {
        for (auto& rule : faults) {
            if (rule.remaining == 0 || (rule.command && *rule.command != command))
                continue;
            if (rule.remaining > 0)
                --rule.remaining;
            return rule.fault;
        }
        return std::nullopt;
    }

    // terminated is set under mutex before the notify so a waiter cannot miss it. Then stopping
    // rises and each still-open connection socket is shut down, so its readers and peers come to
    // an end.
    void mark_terminated()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            terminated = true;
        }
        terminated_changed.notify_all();
        stopping = true;
        std::lock_guard<std::mutex> lock(connections_mutex);
        for (auto& c : connections)
            if (c->socket != shim::kNoSocket)
                shim::shut_down(c->socket);
    }

    void accept_loop();
    void serve(Connection& connection);
    // Reads the rest of a request and builds its reply; false when the connection ends.
    bool handle(shim::Socket socket, Reader& reader, std::uint8_t command);
    bool deliver(shim::Socket socket, const Bytes& reply, std::size_t first_block,
                 std::optional<Fault> fault);
    void hold(shim::Socket socket);
};

// Polls the listener every 50 ms until stopping; each accepted socket gets no-delay, non-blocking
// mode and its own thread running serve.
void FakeMemoryServer::State::accept_loop()
{
    while (!stopping) {
        if (!shim::wait_readable(listener, 50))
            continue;
        const shim::Socket s = shim::accept_one(listener);
        if (s == shim::kNoSocket)
            continue;
        shim::set_no_delay(s);
        shim::set_non_blocking(s);
        ++accepted;
        // The live list is trimmed under the same lock that mark_terminated and stop use to walk
        // it.
        std::lock_guard<std::mutex> lock(connections_mutex);
        // Finished connections leave; a long run keeps only the live ones.
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        // A socket accepted once the stop flag is up is closed rather than served.
        if (stopping) {
            shim::close_socket(s);
            break;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = s;
        Connection* raw = connection.get();
        // The thread keeps a raw pointer; the Connection stays in the list until its thread has
        // set done and been joined, so the pointer outlives serve.
        connection->thread = std::thread([this, raw] { serve(*raw); });
        connections.push_back(std::move(connection));
    }
    // Nobody is let in any more, not even into the backlog.
    shim::close_socket(listener);
}

// Handles commands until the peer leaves, a handler ends the connection, or stopping rises; then
// it closes the socket and marks itself done for the accept loop to reap.
void FakeMemoryServer::State::serve(Connection& connection)
{
    Reader reader(connection.socket, stopping);
    std::uint8_t command = 0;
    while (!stopping && reader.read(&command, 1)) {
        // Counted before the body is read, so a command whose body never arrives still counts.
        ++counts[command];
        if (!handle(connection.socket, reader, command))
            break;
    }
    {
        // The number goes back to the process here; nobody may shut it down after this.
        std::lock_guard<std::mutex> lock(connections_mutex);
        shim::shut_down(connection.socket);
        shim::close_socket(connection.socket);
        connection.socket = shim::kNoSocket;
    }
    // Set last, after the socket is closed, because once done is true the accept loop may join
    // this thread and free the Connection.
    connection.done = true;
}

// Body sizes are fixed per command; e.g. ReadMemory takes 17 bytes: int32 handle at 0, int64
// address at 4, uint32 size at 12, then one more byte. Commands not listed read no body.
bool FakeMemoryServer::State::handle(shim::Socket socket, Reader& reader, std::uint8_t command)
{
    std::size_t body_size = 0;
    switch (command) {
    case kOpenProcess:
    case kProcessFirst:
    case kProcessNext:
    case kCloseHandle:
    case kModuleFirst:
    case kModuleNext:
        body_size = 4;
        break;
    case kCreateSnapshot:
        body_size = 8;
        break;
    case kVirtualQuery:
        body_size = 12;
        break;
    case kReadMemory:
        body_size = 17;
        break;
    case kWriteMemory:
        body_size = 16;
        break;
    default:
        break;
    }
    Request request;
    request.command = command;
    request.body.resize(body_size);
    if (body_size > 0 && !reader.read(request.body.data(), body_size))
        return false;
    // WriteMemory's fixed part ends with an int32 length at offset 12; that many data bytes follow
    // and are stored right after it, so body + 16 is the data. A zero or negative length reads
    // nothing more.
    if (command == kWriteMemory) {
        const auto size = get<std::int32_t>(request.body.data() + 12);
        if (size > 0) {
            request.body.resize(16 + static_cast<std::size_t>(size));
            if (!reader.read(request.body.data() + 16, static_cast<std::size_t>(size)))
                return false;
        }
    }
    const std::uint8_t* body = request.body.data();

    Bytes reply;
    std::size_t first_block = 0;
    std::optional<Fault> fault;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The record holds the whole body, written data included, and is stored before any reply
        // or fault.
        if (recording)
            requests.push_back(request);
        // Drawn for every command that gets here, including ones that end up sending nothing.
        fault = take_fault(command);
        switch (command) {
        // Reply: int32 number, one length byte, then the text; first_block 5 is the fixed head
        // before the text.
        case kGetVersion:
            put<std::int32_t>(reply, version_number);
            put<std::uint8_t>(reply, static_cast<std::uint8_t>(version_text.size()));
            reply.insert(reply.end(), version_text.begin(), version_text.end());
            first_block = 5;
            break;
        case kCloseConnection:
            // Returns before any reply, which ends the connection.
            return false;
        case kTerminateServer:
            // No reply here; termination runs after the lock is released, since mark_terminated
            // takes mutex itself.
            break;
        case kOpenProcess: {
            const auto pid = get<std::uint32_t>(body);
            std::int32_t handle = 0;
            // Handle 0 means refused, for an unknown pid or when open_refused is set; each
            // successful open makes a new handle, even for the same pid.
            if (find(pid) && !open_refused) {
                handle = next_handle++;
                process_handles[handle] = pid;
            }
            put<std::int32_t>(reply, handle);
            first_block = 4;
            break;
        }
        case kCreateSnapshot: {
            // Flag bit 2 lists all processes; otherwise bit 8 or 16 lists the pid's modules, empty
            // for an unknown pid. Any flags still get a handle, even one that lists nothing.
            const auto flags = get<std::int32_t>(body);
            const auto pid = get<std::uint32_t>(body + 4);
            Snapshot snapshot;
            if (flags & 2) {
                for (const auto& p : processes)
                    snapshot.processes.emplace_back(p.pid, p.name);
            } else if (flags & (8 | 16)) {
                snapshot.modules = true;
                if (const Process* p = find(pid))
                    snapshot.module_list = p->modules;
            }
            const std::int32_t handle = next_handle++;
            snapshots[handle] = std::move(snapshot);
            put<std::int32_t>(reply, handle);
            first_block = 4;
            break;
        }
        case kProcessFirst:
        case kProcessNext: {
            auto it = snapshots.find(get<std::int32_t>(body));
            const std::pair<std::uint32_t, std::string>* entry = nullptr;
            if (it != snapshots.end() && !it->second.modules) {
                Snapshot& s = it->second;
                if (command == kProcessFirst)
                    s.next = 0;
                if (s.next < s.processes.size())
                    entry = &s.processes[s.next++];
                if (!entry && fault == Fault::EndlessProcessList) {
                    // Under EndlessProcessList the list grows by one filler entry each time it
                    // runs out, so Next never reports the end; the pid is 100000 plus the cursor,
                    // e.g. 100003 after three real entries.
                    s.processes.emplace_back(100000 + s.next, "filler");
                    entry = &s.processes[s.next++];
                }
            }
            // Reply: int32 found flag, int32 pid, int32 name length, then the name; first_block 12
            // covers the three ints. An unknown handle or a module snapshot answers as an empty
            // list.
            put<std::int32_t>(reply, entry ? 1 : 0);
            put<std::int32_t>(reply, entry ? static_cast<std::int32_t>(entry->first) : 0);
            if (entry && fault == Fault::BogusNameLength) {
                put<std::int32_t>(reply, kBogusNameLength);
            } else {
                put<std::int32_t>(reply, entry ? static_cast<std::int32_t>(entry->second.size()) : 0);
                if (entry)
                    reply.insert(reply.end(), entry->second.begin(), entry->second.end());
            }
            first_block = 12;
            break;
        }
        case kCloseHandle: {
            const auto handle = get<std::int32_t>(body);
            // The handle can be in either map; an erase from one of them is enough to report
            // success.
            const bool closed = snapshots.erase(handle) + process_handles.erase(handle) > 0;
            put<std::int32_t>(reply, closed ? 1 : 0);
            first_block = 4;
            break;
        }
        case kVirtualQuery: {
            const auto handle = get<std::int32_t>(body);
            const auto address = device_address(get<std::int64_t>(body + 4));
            const auto h = process_handles.find(handle);
            const Process* p = h != process_handles.end() ? find(h->second) : nullptr;
            std::map<std::uint32_t, Page>::const_iterator page;
            // Found only when the handle maps to a live process, the address is a valid
            // sign-extended value, and its page is mapped.
            if (p && address && (page = p->pages.find(*address / kPageSize)) != p->pages.end()) {
                // The run of neighbouring pages with the same protection and type.
                auto same = [&](std::uint32_t n) {
                    const auto it = p->pages.find(n);
                    return it != p->pages.end() && it->second.protection == page->second.protection &&
                           it->second.type == page->second.type;
                };
                // Grows the run both ways from the queried page; e.g. pages 5 to 9 all alike with
                // page 7 queried gives base 5 * kPageSize and size 5 pages. An unmapped neighbour
                // or one with other settings ends the run.
                std::uint32_t first = page->first;
                while (first > 0 && same(first - 1))
                    --first;
                std::uint32_t last = page->first;
                while (last < 0xFFFFF && same(last + 1))
                    ++last;
                // Reply, 25 bytes: found byte, protection, type, then base and size as uint64.
                put<std::uint8_t>(reply, 1);
                put<std::uint32_t>(reply, page->second.protection);
                put<std::uint32_t>(reply, page->second.type);
                put<std::uint64_t>(reply, static_cast<std::uint64_t>(first) * kPageSize);
                put<std::uint64_t>(reply, static_cast<std::uint64_t>(last - first + 1) * kPageSize);
            } else {
                // Not found: 25 zero bytes, with the found byte 0.
                reply.assign(25, 0);
            }
            first_block = 25;
            break;
        }
        case kReadMemory: {
            const auto handle = get<std::int32_t>(body);
            const auto address = device_address(get<std::int64_t>(body + 4));
            const auto size = get<std::uint32_t>(body + 12);
            const auto h = process_handles.find(handle);
            const Process* p = h != process_handles.end() ? find(h->second) : nullptr;
            // At most 16 MiB is read whatever size asks; an unknown handle or an invalid address
            // reads nothing.
            Bytes data(p && address ? std::min<std::uint32_t>(size, 16 * 1024 * 1024) : 0);
            const std::size_t n = p && address ? read_memory(*p, *address, data.data(), data.size()) : 0;
            data.resize(n);
            // Zero mode, or an unreadable first byte, sends count 0 and no data.
            if (read_count == ReadCount::Zero || n == 0) {
                put<std::int32_t>(reply, 0);
            } else if (read_count == ReadCount::Oversized) {
                // Claims n + read_extra bytes but sends the n real ones, then max(read_extra, 0)
                // bytes of 0xEE capped at kMaxFiller; e.g. n 8 with extra 4 sends count 12, 8 data
                // bytes and 4 filler bytes.
                put<std::int32_t>(reply, static_cast<std::int32_t>(n) + read_extra);
                reply.insert(reply.end(), data.begin(), data.end());
                reply.insert(reply.end(),
                             std::min<std::size_t>(static_cast<std::size_t>(std::max(read_extra, 0)), kMaxFiller),
                             0xEE);
            } else {
                // Exact mode: the count, then the n bytes, which may be fewer than asked when the
                // read meets an unmapped page.
                put<std::int32_t>(reply, static_cast<std::int32_t>(n));
                reply.insert(reply.end(), data.begin(), data.end());
            }
            first_block = 4;
            break;
        }
        case kWriteMemory: {
            const auto handle = get<std::int32_t>(body);
            const auto address = device_address(get<std::int64_t>(body + 4));
            const auto size = get<std::int32_t>(body + 12);
            if (size <= 0)
                return true;  // the real server answers nothing here either
            const auto h = process_handles.find(handle);
            Process* p = h != process_handles.end() ? find(h->second) : nullptr;
            const std::size_t n = p && address
                ? write_memory(*p, *address, body + 16, static_cast<std::size_t>(size))
                : 0;
            // The reply is just the int32 count of bytes written, possibly short, possibly 0.
            put<std::int32_t>(reply, static_cast<std::int32_t>(n));
            first_block = 4;
            break;
        }
        case kGetArchitecture:
            put<std::uint8_t>(reply, architecture);
            first_block = 1;
            break;
        case kModuleFirst:
        case kModuleNext: {
            auto it = snapshots.find(get<std::int32_t>(body));
            const Module* entry = nullptr;
            // Only module snapshots serve ModuleFirst and ModuleNext; any other handle answers as
            // the end of the list. No filler entries are made here under EndlessProcessList.
            if (it != snapshots.end() && it->second.modules) {
                Snapshot& s = it->second;
                if (command == kModuleFirst)
                    s.next = 0;
                if (s.next < s.module_list.size())
                    entry = &s.module_list[s.next++];
            }
            // Reply: int32 found, uint64 base, int32 size, int32 name length, then the name;
            // first_block 20 is the fixed part.
            put<std::int32_t>(reply, entry ? 1 : 0);
            put<std::uint64_t>(reply, entry ? entry->base : 0);
            put<std::int32_t>(reply, entry ? entry->size : 0);
            if (entry && fault == Fault::BogusNameLength) {
                put<std::int32_t>(reply, kBogusNameLength);
            } else {
                put<std::int32_t>(reply, entry ? static_cast<std::int32_t>(entry->name.size()) : 0);
                if (entry)
                    reply.insert(reply.end(), entry->name.begin(), entry->name.end());
            }
            first_block = 20;
            break;
        }
        default:
            return true;  // unknown commands get no answer
        }
    }
    // Runs outside the lock because mark_terminated takes mutex; no reply is sent and this
    // connection ends as well.
    if (command == kTerminateServer) {
        mark_terminated();
        return false;
    }
    return deliver(socket, reply, first_block, fault);
}

// Sends the reply as the drawn fault says; false ends the connection. With no fault the whole
// reply goes in one send_all.
bool FakeMemoryServer::State::deliver(shim::Socket socket, const Bytes& reply,
                                      std::size_t first_block, std::optional<Fault> fault)
{
    if (fault == Fault::Stall) {
        // Stall sends nothing, waits for the peer or the server to quit, then ends the connection.
        hold(socket);
        return false;
    }
    if (fault == Fault::HalfBlockThenClose) {
        // Sends half of the fixed head, e.g. 2 bytes of a 4-byte count, then ends; the send result
        // does not matter because the connection closes either way.
        shim::send_all(socket, reply.data(), first_block / 2, stopping);
        return false;
    }
    // A one-byte reply cannot be split, so it falls through to the later checks.
    if (fault == Fault::SplitReply && reply.size() > 1) {
        const std::size_t half = reply.size() / 2;
        if (!shim::send_all(socket, reply.data(), half, stopping))
            return false;
        // The pause sends the two halves apart in time.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return shim::send_all(socket, reply.data() + half, reply.size() - half, stopping);
    }
    if (fault == Fault::Drip) {
        // One byte every 10 ms, so a 25-byte query reply takes about a quarter of a second.
        for (const std::uint8_t byte : reply) {
            if (stopping || !shim::send_all(socket, &byte, 1, stopping))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    return shim::send_all(socket, reply.data(), reply.size(), stopping);
}

// Incoming data is read and dropped; a receive of zero or less ends the wait.
void FakeMemoryServer::State::hold(shim::Socket socket)
{
    // Silent until the client gives up and closes, or the server stops.
    std::uint8_t scratch[256];
    while (!stopping) {
        if (shim::wait_readable(socket, 50) && shim::receive(socket, scratch, sizeof scratch) <= 0)
            return;
    }
}

FakeMemoryServer::FakeMemoryServer() : state_(std::make_unique<State>()) {}

FakeMemoryServer::~FakeMemoryServer() { stop(); }

// Fails if already listening or if sockets cannot start. The port value left in place by
// listen_loopback is the one port() reports.
bool FakeMemoryServer::start(std::uint16_t port)
{
    if (state_->listener != shim::kNoSocket || !shim::start_sockets())
        return false;
    state_->listener = shim::listen_loopback(&port);
    if (state_->listener == shim::kNoSocket)
        return false;
    state_->port = port;
    // Cleared so a server that was stopped can start again.
    state_->stopping = false;
    // The thread captures the State pointer, so it uses only state_.
    state_->accept_thread = std::thread([s = state_.get()] { s->accept_loop(); });
    return true;
}

std::uint16_t FakeMemoryServer::port() const { return state_->port; }

// Joins the accept thread first, so no connection is added while the list is taken. Then it shuts
// down the open sockets and joins the threads outside the lock, because a finishing serve takes
// connections_mutex itself. A second call finds nothing to join.
void FakeMemoryServer::stop()
{
    State& s = *state_;
    s.stopping = true;
    if (s.accept_thread.joinable())
        s.accept_thread.join();  // it closes the listener on its way out
    // The accept loop already closed the listener; this only clears the handle so that start can
    // run again.
    s.listener = shim::kNoSocket;
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(s.connections_mutex);
        connections.swap(s.connections);
        for (auto& c : connections)
            if (c->socket != shim::kNoSocket)
                shim::shut_down(c->socket);
    }
    for (auto& c : connections)
        c->thread.join();
}

bool FakeMemoryServer::terminated() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->terminated;
}

// Returns at once if already terminated; otherwise sleeps until mark_terminated notifies.
void FakeMemoryServer::wait_until_terminated() const
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->terminated_changed.wait(lock, [this] { return state_->terminated; });
}

void FakeMemoryServer::set_version(std::int32_t number, std::string text)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->version_number = number;
    state_->version_text = std::move(text);
}

void FakeMemoryServer::set_architecture(std::uint8_t code)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->architecture = code;
}

// Adding a pid that exists only renames it; its pages and modules stay.
void FakeMemoryServer::add_process(std::uint32_t pid, std::string name)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->process(pid).name = std::move(name);
}

// Removes the process and every handle opened on it; later requests with those handles act as with
// an unknown handle.
void FakeMemoryServer::remove_process(std::uint32_t pid)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& processes = state_->processes;
    for (auto it = processes.begin(); it != processes.end(); ++it) {
        if (it->pid == pid) {
            processes.erase(it);
            break;
        }
    }
    auto& handles = state_->process_handles;
    for (auto it = handles.begin(); it != handles.end();)
        it = it->second == pid ? handles.erase(it) : std::next(it);
}

// Appended to the list that later module snapshots copy; snapshots already taken do not see it.
void FakeMemoryServer::add_module(std::uint32_t pid, std::uint64_t base, std::int32_t size,
                                  std::string name)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->process(pid).modules.push_back(Module{base, size, std::move(name)});
}

// Sets protection and type on each page in the range, replacing those of pages already mapped, but
// keeps their bytes.
void FakeMemoryServer::map_region(std::uint32_t pid, std::uint32_t base, std::uint32_t size,
                                  std::uint32_t protection, std::uint32_t type)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->map_pages(state_->process(pid), base, size, protection, type, false);
}

// Maps missing pages read-write and leaves existing pages' settings alone, then copies in whatever
// their protection, so a no-access or read-only page can still be filled.
void FakeMemoryServer::write_bytes(std::uint32_t pid, std::uint32_t address, const void* data,
                                   std::size_t size)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    Process& p = state_->process(pid);
    state_->map_pages(p, address, size, kPageReadWrite, kMemPrivate, true);
    // Placing values ignores protection: the test decides what the memory holds.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t done = 0; done < size;) {
        const std::uint64_t at = static_cast<std::uint64_t>(address) + done;
        if (at > 0xFFFFFFFFull)
            break;
        // The page was mapped just above, so operator[] finds it; bytes past 0xFFFFFFFF are
        // dropped.
        Page& page = p.pages[static_cast<std::uint32_t>(at / kPageSize)];
        if (page.bytes.empty())
            page.bytes.assign(kPageSize, 0);
        const std::size_t offset = at % kPageSize;
        const std::size_t take = std::min<std::size_t>(size - done, kPageSize - offset);
        std::memcpy(page.bytes.data() + offset, bytes + done, take);
        done += take;
    }
}

void FakeMemoryServer::write_u32(std::uint32_t pid, std::uint32_t address, std::uint32_t value)
{
    // Stored little-endian, the same order as the wire.
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write_bytes(pid, address, bytes, 4);
}

void FakeMemoryServer::write_text(std::uint32_t pid, std::uint32_t address, const std::string& text)
{
    // size + 1 takes the terminating zero of c_str along.
    write_bytes(pid, address, text.c_str(), text.size() + 1);
}

// Returns only the readable prefix, honouring no-access pages unlike write_bytes; empty for an
// unknown pid.
std::vector<std::uint8_t> FakeMemoryServer::read_bytes(std::uint32_t pid, std::uint32_t address,
                                                       std::size_t size) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::uint8_t> out(size);
    const Process* p = state_->find(pid);
    out.resize(p ? state_->read_memory(*p, address, out.data(), size) : 0);
    return out;
}

std::uint32_t FakeMemoryServer::read_u32(std::uint32_t pid, std::uint32_t address) const
{
    const auto bytes = read_bytes(pid, address, 4);
    // Also 0 when fewer than four bytes are readable, so a zero result alone does not prove the
    // memory holds zero.
    return bytes.size() == 4 ? get<std::uint32_t>(bytes.data()) : 0;
}

// Bump allocation rounded up to 16 bytes, at least 16; e.g. size 20 moves heap_next by 32 and size
// 0 by 16. Only size bytes are mapped, and pages already mapped keep their settings.
std::uint32_t FakeMemoryServer::allocate(std::uint32_t pid, std::uint32_t size)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    Process& p = state_->process(pid);
    const std::uint32_t address = p.heap_next;
    p.heap_next += (std::max<std::uint32_t>(size, 1) + 15) & ~15u;
    state_->map_pages(p, address, size, kPageReadWrite, kMemPrivate, true);
    return address;
}

void FakeMemoryServer::place_pointer_chain(std::uint32_t pid, std::uint32_t base,
                                           const std::vector<std::int32_t>& offsets,
                                           std::uint32_t target)
{
    // Nothing is written for an empty offset list.
    if (offsets.empty())
        return;
    // From the end: the last value read plus the last offset is the target; each earlier
    // value points an offset before a fresh slot that holds the next value.
    std::uint32_t value = target - static_cast<std::uint32_t>(offsets.back());
    // Each step uses a fresh 4-byte slot; e.g. offsets {0x10, 0x8} and target T: slot S holds T -
    // 8 and base holds S - 0x10, so [base] + 0x10 = S and [S] + 8 = T. With one offset, base holds
    // T minus it.
    for (std::size_t i = offsets.size() - 1; i-- > 0;) {
        const std::uint32_t slot = allocate(pid, 4);
        write_u32(pid, slot, value);
        value = slot - static_cast<std::uint32_t>(offsets[i]);
    }
    write_u32(pid, base, value);
}

// Rules are tried in insertion order; a negative times never runs out, and times 0 adds a rule
// that never fires.
void FakeMemoryServer::inject(Fault fault, std::optional<std::uint8_t> command, int times)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults.push_back(FaultRule{fault, command, times});
}

// Also resets the read-count mode to Exact, but read_extra and open_refused stay as they are.
void FakeMemoryServer::clear_faults()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults.clear();
    state_->read_count = ReadCount::Exact;
}

void FakeMemoryServer::set_open_refused(bool refused)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open_refused = refused;
}

void FakeMemoryServer::set_read_count(ReadCount mode, std::int32_t extra)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->read_count = mode;
    state_->read_extra = extra;
}

// Only requests handled while this is on are stored; the per-command counts are kept either way.
void FakeMemoryServer::record_requests(bool on)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->recording = on;
}

std::vector<Request> FakeMemoryServer::requests() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

void FakeMemoryServer::clear_requests()
{
    // Clears the stored records and all the per-command counters.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->requests.clear();
    for (auto& c : state_->counts)
        c = 0;
}

std::size_t FakeMemoryServer::request_count(std::uint8_t command) const
{
    // An atomic read without the mutex; it counts every command byte received, whether recorded or
    // not.
    return state_->counts[command];
}

int FakeMemoryServer::open_snapshots() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(state_->snapshots.size());
}

int FakeMemoryServer::open_process_handles() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(state_->process_handles.size());
}

// Counts each accepted socket, including any closed at once because the stop flag was up.
int FakeMemoryServer::connections_accepted() const { return state_->accepted; }

}  // namespace memserver
