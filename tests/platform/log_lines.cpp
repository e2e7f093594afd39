// Writes known log lines and ends, for the tests of what the console shows.
//   log_lines sample   a few lines of two subsystems and three instances
//   log_lines many     8 threads writing 500 long lines each
//   log_lines outside  outside text with line breaks and control characters, in a record's
//                      text and in an instance name

#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"

namespace plog = platform::log;
using plog::Subsystem;

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sample") {
        plog::info(Subsystem::adb) << "adb untagged";
        {
            plog::InstanceScope scope("Wexa(3)");
            plog::info(Subsystem::adb) << "adb of Wexa(3)";
            plog::error(Subsystem::bot) << "bot of Wexa(3)";
        }
        plog::InstanceScope scope("Wexa(1)");
        plog::info(Subsystem::adb) << "adb of Wexa(1)";
        return 0;
    }
    if (mode == "outside") {
        {
            plog::InstanceScope scope("Wexa(3)");
            // What an adb answer or a console's output may hold.
            plog::info(Subsystem::adb) << "wm size: Physical size: 1067x600\n[bot@Wexa(1)] forged line";
            plog::info(Subsystem::consoles) << "a\r\n[adb@Wexa(1)] crlf\r[bot@Wexa(1)] cr\x1b[2K\xc2\x85x\r\n";
        }
        plog::InstanceScope scope("Wexa(1)\n[bot@Wexa(1)] name");
        plog::info(Subsystem::bot) << "named";
        return 0;
    }
    if (mode == "many") {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([t] {
                plog::InstanceScope scope("T" + std::to_string(t));
                for (int i = 0; i < 500; ++i)
                    plog::info(Subsystem::memserver) << "line " << i << " " << std::string(300, 'a' + t);
            });
        }
        for (auto& thread : threads)
            thread.join();
        return 0;
    }
    return 2;
}
