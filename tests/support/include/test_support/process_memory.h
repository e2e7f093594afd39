// The calling process's memory as Linux reports it, in KiB, for tests and benchmarks that
// weigh the heap's cost.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// A field of /proc/self/status ("VmRSS:", "VmHWM:", "VmSize:"); -1 when it is missing.
inline long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// What a strict commit limit charges: every private writable mapping, as far as it is
// writable (under the default heuristic the heaps' reserved parts are not counted, but
// that limit counts them).
inline long committed_kib()
{
    std::ifstream maps("/proc/self/smaps");
    long size = 0;
    long total = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.rfind("Size:", 0) == 0)
            size = std::atol(line.c_str() + 5);
        if (line.rfind("VmFlags:", 0) != 0)
            continue;
        std::istringstream flags(line.substr(8));
        bool writable = false;
        bool shared = false;
        for (std::string flag; flags >> flag;) {
            writable = writable || flag == "wr";
            shared = shared || flag == "sh";
        }
        if (writable && !shared)
            total += size;
    }
    return total;
}

}  // namespace test_support
