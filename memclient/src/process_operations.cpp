// Processes and modules of the device: snapshots, walks, handles, architecture.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "exchange.h"
#include "memclient/connection.h"
#include "memclient/qz.h"
#include "platform/log.h"

using platform::log::Level;
using platform::log::Subsystem;

using namespace memclient;

namespace {

// Flags sent to the server's snapshot command, one for the process list and one for the module
// list.
constexpr std::int32_t kSnapshotProcesses = 2;
constexpr std::int32_t kSnapshotModules = 8 | 16;
// Counts entries after the first, so at most 201 module names are compared.
constexpr int kFurtherModulesExamined = 200;

void print_step(const char* line)
{
    platform::log::write(Subsystem::memserver, Level::debug, line);
}

// Name bytes as the peer sent them, cut at a zero byte the way C text would be.
bool receive_name(Exchange& exchange, std::int32_t length, std::string* name)
{
    // A length outside 0 to 64 KiB means the stream is not what it should be, so the connection is
    // given up instead of receiving that many bytes.
    if (length < 0 || length > kMaxNameLength) {
        exchange.abandon();
        return false;
    }
    // The extra zero byte guarantees termination: received bytes 'a', 'b', 0, 'c' give the name
    // "ab".
    std::vector<char> bytes(static_cast<std::size_t>(length) + 1, '\0');
    if (length > 0 && !exchange.receive(bytes.data(), static_cast<std::size_t>(length)))
        return false;
    *name = bytes.data();
    return true;
}

struct Entry {
    bool present = false;
    std::uint32_t process_id = 0;
    std::int64_t base = 0;
    std::string name;
};

// A walk asks for no further entry once its time is up, and closes its snapshot; a reply
// still arriving one reply time limit later is given up with the connection.
struct WalkDeadlines {
    // No further entry is requested once this time has passed.
    Deadline last_request;
    // Every reply byte must be in by this time, one reply time limit after the last request.
    Deadline last_byte;
};

WalkDeadlines walk_deadlines()
{
    // With limits of 30000 and 5000 ms, requests stop 30 s from now and replies are cut off at 35
    // s.
    const Deadline end = std::chrono::steady_clock::now() + walk_time_limit();
    return {end, end + reply_time_limit()};
}

// Commands 5 and 6: one entry of a process snapshot.
bool next_process(QzSocket socket, ServerCommand command, std::int32_t snapshot, Entry* entry,
                  Deadline deadline)
{
    Exchange exchange(socket, deadline);
    std::uint8_t block[ProcessEntryReply::kSize];
    if (!exchange.send_command(command, kMoreFollows) || !exchange.send(encode_int32(snapshot)) ||
        !exchange.receive(block, sizeof block))
        return false;
    const ProcessEntryReply reply = decode_process_entry(block);
    // A zero result marks the end of the snapshot and carries no name.
    entry->present = reply.result != 0;
    if (!entry->present)
        return true;
    entry->process_id = static_cast<std::uint32_t>(reply.process_id);
    return receive_name(exchange, reply.name_length, &entry->name);
}

// SendFailed and NameFailed end the walk and still close the snapshot; only ReplyMissing makes the
// walk return without closing it.
enum class ModuleStep { Entry, SendFailed, ReplyMissing, NameFailed };

// Commands 22 and 23: one entry of a module snapshot.
ModuleStep next_module(QzSocket socket, ServerCommand command, std::int32_t snapshot,
                       Entry* entry, bool print_steps, Deadline deadline)
{
    Exchange exchange(socket, deadline);
    if (!exchange.send_command(command, kMoreFollows))
        return ModuleStep::SendFailed;
    if (print_steps)
        print_step("start scan module 3");
    if (!exchange.send(encode_int32(snapshot)))
        return ModuleStep::SendFailed;
    if (print_steps)
        print_step("start scan module 4");
    std::uint8_t block[ModuleEntryReply::kSize];
    if (!exchange.receive(block, sizeof block))
        return ModuleStep::ReplyMissing;
    const ModuleEntryReply reply = decode_module_entry(block);
    entry->present = reply.result != 0;
    if (!entry->present)
        return ModuleStep::Entry;
    entry->base = reply.base;
    return receive_name(exchange, reply.name_length, &entry->name) ? ModuleStep::Entry
                                                                   : ModuleStep::NameFailed;
}

bool contains(const std::string& name, const char* part)
{
    return std::strstr(name.c_str(), part) != nullptr;
}

}  // namespace

std::int32_t QzOpenProcess(QzSocket socket, std::uint32_t /*desired_access*/,
                           bool /*inherit_handle*/, std::uint32_t process_id)
{
    // The server opens by process id alone.
    Exchange exchange(socket);
    std::int32_t handle = 0;
    if (!exchange.send_command(ServerCommand::OpenProcess, kMoreFollows) ||
        !exchange.send(encode_int32(static_cast<std::int32_t>(process_id))) ||
        !exchange.receive_int32(&handle))
        return 0;
    // 0 when the exchange fails; otherwise whatever handle the server returned.
    return handle;
}

std::int32_t QzCreateToolhelp32Snapshot(QzSocket socket, std::uint32_t flags,
                                        std::uint32_t process_id)
{
    print_step("start scan QzCreateToolhelp32Snapshot");
    Exchange exchange(socket);
    if (!exchange.send_command(ServerCommand::CreateToolhelp32Snapshot, kMoreFollows))
        return -1;
    print_step("start scan QzCreateToolhelp32Snapshot 2");
    if (!exchange.send(encode(SnapshotRequest{static_cast<std::int32_t>(flags),
                                              static_cast<std::int32_t>(process_id)})))
        return -1;
    print_step("start scan QzCreateToolhelp32Snapshot 3");
    std::int32_t snapshot = 0;
    const bool answered = exchange.receive_int32(&snapshot);
    print_step("start scan QzCreateToolhelp32Snapshot 4");
    // -1 when any part of the exchange fails; otherwise the server's value as it came.
    return answered ? snapshot : -1;
}

bool QzCloseHandle(QzSocket socket, std::int32_t handle)
{
    Exchange exchange(socket);
    std::int32_t result = 0;
    // True only when the whole exchange succeeds and the server answers exactly 1.
    return exchange.send_command(ServerCommand::CloseHandle, kMoreFollows) &&
           exchange.send(encode_int32(handle)) && exchange.receive_int32(&result) && result == 1;
}

std::uint32_t QzGetProcessID(QzSocket socket, const char* name_part)
{
    if (name_part == nullptr)
        return 0;
    const std::int32_t snapshot = QzCreateToolhelp32Snapshot(socket, kSnapshotProcesses, 0);
    if (snapshot == -1) {
        platform::log::write(Subsystem::memserver, Level::warning,
                             "QzGetProcessID->QzCreateToolhelp32Snapshot failed\n");
        return 0;
    }
    std::uint32_t found = 0;
    ServerCommand command = ServerCommand::Process32First;
    Entry entry;
    const WalkDeadlines deadlines = walk_deadlines();
    // The first request is Process32First and every later one Process32Next. The walk stops on a
    // failed exchange, an absent entry, a match or the request deadline.
    while (next_process(socket, command, snapshot, &entry, deadlines.last_byte) &&
           entry.present) {
        // Substring match: the first process whose name contains name_part wins, so a short part
        // can match an unintended process.
        if (contains(entry.name, name_part)) {
            found = entry.process_id;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadlines.last_request) {
            platform::log::write(Subsystem::memserver, Level::warning,
                                 "QzGetProcessID: process list not ended in time\n");
            break;
        }
        command = ServerCommand::Process32Next;
    }
    // Reached on every path once the snapshot exists, including a failed exchange.
    QzCloseHandle(socket, snapshot);
    return found;
}

std::uint32_t QzGetModuleBase(QzSocket socket, std::uint32_t process_id, const char* name_part)
{
    if (name_part == nullptr)
        return 0;
    print_step("start scan module");
    const std::int32_t snapshot = QzCreateToolhelp32Snapshot(socket, kSnapshotModules, process_id);
    print_step("start scan module 1");
    if (snapshot == -1) {
        platform::log::write(Subsystem::memserver, Level::warning,
                             "QzGetModuleBase->QzCreateToolhelp32Snapshot failed\n");
        return 0;
    }
    print_step("start scan module 2");

    Entry entry;
    const WalkDeadlines deadlines = walk_deadlines();
    ModuleStep step = next_module(socket, ServerCommand::Module32First, snapshot, &entry, true,
                                  deadlines.last_byte);
    // The counter starts at 0 for the entry already fetched by Module32First.
    for (int further = 0;; ++further) {
        // A reply block that never came leaves the snapshot as it is.
        if (step == ModuleStep::ReplyMissing)
            return 0;
        if (step != ModuleStep::Entry || !entry.present)
            break;
        if (further == 0)
            print_step("start scan module 5");
        // The snapshot is closed before returning, and the base is cut to 32 bits.
        if (contains(entry.name, name_part)) {
            QzCloseHandle(socket, snapshot);
            return static_cast<std::uint32_t>(entry.base);
        }
        if (further == 0)
            print_step("start scan module 6");
        // Stops after the 201st entry or once no further request may go out, then closes the
        // snapshot below.
        if (further == kFurtherModulesExamined ||
            std::chrono::steady_clock::now() >= deadlines.last_request)
            break;
        print_step("scan module");
        step = next_module(socket, ServerCommand::Module32Next, snapshot, &entry, false,
                           deadlines.last_byte);
    }
    QzCloseHandle(socket, snapshot);
    return 0;
}

std::uint8_t QzGetDeviceArchitecture(QzSocket socket)
{
    Exchange exchange(socket);
    // 255 stands for failure; a failed send or receive returns it as well.
    std::uint8_t architecture = 255;
    if (!exchange.send_command(ServerCommand::GetArchitecture) ||
        !exchange.receive(&architecture, 1))
        return 255;
    return architecture;
}
