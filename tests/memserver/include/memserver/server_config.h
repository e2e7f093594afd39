#pragma once
// A text description of a simulated device, for the standalone fake memory server.
//
// One directive a line; numbers are decimal or 0x-hex; '#' starts a comment line.
//   version <number> <text...>
//   architecture <code>
//   process <pid> <name>
//   module <pid> <base> <size> <name>
//   region <pid> <base> <size> [protection] [type]
//   u32 <pid> <address> <value>
//   bytes <pid> <address> <hex digits>
//   text <pid> <address> <text...>            (stored with a terminating zero)
//   chain <pid> <base> <target> <offset>...   (pointers that lead from base to target)
//   fault <split|half-close|stall|bogus-name-length|endless-list|drip> [command] [times]
//   read-count <exact|zero|oversized> [extra]

#include <istream>
#include <string>

#include "memserver/fake_memory_server.h"

namespace memserver {

// Applies the directives; false with a message naming the first bad line.
bool load_config(FakeMemoryServer& server, std::istream& in, std::string* error);

}  // namespace memserver
