/*
 * Tests the log layer in three ways: switch texts parsed and matched against fixed records, the
 * console of the log_lines program run under each switch, and records gathered in process by a
 * recorder or an added sink. console_of runs that program with VELMORA_LOG set, or unset for
 * nullptr, and strips the console stream's CRLF endings so expectations use "\n". The tests cover
 * which lines a switch shows, how outside text is kept within its own record's lines, that lines
 * from concurrent threads stay whole and in order, that instance tags are per thread and nest, and
 * that a held sink drops lines rather than blocking writers.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "test_support/environment.h"
#include "test_support/log_recorder.h"

namespace plog = platform::log;
using plog::Record;
using plog::Subsystem;
using namespace std::chrono_literals;

namespace {

// What the console of a program that logs shows, with the switch set to `selection`
// (nullptr: not set), line breaks as "\n". The program's lines reach its standard error as
// it ends.
std::string console_of(const char* mode, const char* selection)
{
    // The variable is set only for this scope, so the child started below inherits it and later
    // tests do not.
    test_support::ScopedEnv env("VELMORA_LOG", selection);
    // The long budgets leave room for the "many" mode, which writes 4000 lines of over 300 bytes.
    std::string text =
        platform::run_captured({LOG_LINES_PROGRAM, std::string(" ") + mode}, {120000ms, 120000ms});
    // Windows' console stream ends its lines with \r\n; any other \r is the log's.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '\r' directly before '\n' is dropped; a lone '\r' stays, e.g. "a\r\nb\rc" becomes
        // "a\nb\rc".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    }
    return lines;
}

}  // namespace

TEST(LogSwitch, FormsAndTheLinesTheyShow)
{
    // Each record is one column of a case's shown string: "11011" shows every line but the third,
    // the bot one.
    const Record lines[] = {
        {Subsystem::adb, plog::Level::info, "", "x"},
        {Subsystem::adb, plog::Level::info, "Wexa(3)", "x"},
        {Subsystem::bot, plog::Level::info, "Wexa(3)", "x"},
        {Subsystem::adb, plog::Level::info, "Wexa(1)", "x"},
        {Subsystem::adb, plog::Level::info, "a@b", "x"},
    };
    struct Case {
        const char* text;
        const char* shown;  // of the lines above; nullptr: the text is refused
    };
    // Matches are exact and case-sensitive: "@Wexa" shows nothing although "Wexa(3)" starts with
    // it. In "adb@a@b" the first '@' ends the subsystem, leaving the instance "a@b".
    const Case cases[] = {
        {"", "11111"},
        {"adb", "11011"},
        {"bot", "00100"},
        {"@Wexa(3)", "01100"},
        {"adb@Wexa(3)", "01000"},
        {"adb@a@b", "00001"},
        {"@Wexa", "00000"},
        {"ADB", nullptr},
        {"adbx", nullptr},
        {"adb ", nullptr},
        {"adb@", nullptr},
        {"@", nullptr},
        {"adb\n", nullptr},
        {"@Wexa(3)\r", nullptr},
        {"adb,bot", nullptr},
    };
    for (const Case& c : cases) {
        const auto selection = plog::parse_selection(c.text);
        // A refused text must give no selection, and an accepted one must give one.
        ASSERT_EQ(selection.has_value(), c.shown != nullptr) << c.text;
        if (!selection)
            continue;
        std::string shown;
        for (const Record& line : lines)
            shown += selection->shows(line) ? '1' : '0';
        EXPECT_EQ(shown, c.shown) << c.text;
    }
    // A 300-character instance name is refused.
    EXPECT_FALSE(plog::parse_selection("@" + std::string(300, 'x')));
}

TEST(LogSwitch, TheConsoleShowsTheSelectedLinesOnly)
{
    struct Case {
        const char* selection;
        const char* console;
    };
    // "service" is accepted but matches no sample line, so the console is empty. "adb@" is
    // refused, so one warning line comes first and then every line.
    const Case cases[] = {
        {nullptr,
         "[adb] adb untagged\n[adb@Wexa(3)] adb of Wexa(3)\n[bot@Wexa(3)] bot of Wexa(3)\n"
         "[adb@Wexa(1)] adb of Wexa(1)\n"},
        {"adb@Wexa(3)", "[adb@Wexa(3)] adb of Wexa(3)\n"},
        {"@Wexa(3)", "[adb@Wexa(3)] adb of Wexa(3)\n[bot@Wexa(3)] bot of Wexa(3)\n"},
        {"adb", "[adb] adb untagged\n[adb@Wexa(3)] adb of Wexa(3)\n[adb@Wexa(1)] adb of Wexa(1)\n"},
        {"service", ""},
        // A switch that is not understood hides nothing and says so.
        {"adb@",
         "VELMORA_LOG not understood, every line is shown; its forms: adb, @Wexa(3), "
         "adb@Wexa(3); subsystems: adb consoles memserver service bot window updater app system\n"
         "[adb] adb untagged\n[adb@Wexa(3)] adb of Wexa(3)\n[bot@Wexa(3)] bot of Wexa(3)\n"
         "[adb@Wexa(1)] adb of Wexa(1)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console_of("sample", c.selection), c.console) << (c.selection ? c.selection : "unset");
}

TEST(LogLines, OutsideTextPrintsOnlyLinesOfItsOwnRecordsPrefix)
{
    struct Case {
        const char* selection;
        const char* console;
    };
    // A line break in the text, "\n" or "\r\n", starts a new console line with the record's own
    // prefix. A lone '\r', ESC and U+0085 are printed escaped, as is the newline inside the
    // instance name, so the forged prefixes never begin a line.
    const Case cases[] = {
        {nullptr,
         "[adb@Wexa(3)] wm size: Physical size: 1067x600\n"
         "[adb@Wexa(3)] [bot@Wexa(1)] forged line\n"
         "[consoles@Wexa(3)] a\n"
         "[consoles@Wexa(3)] [adb@Wexa(1)] crlf\\r[bot@Wexa(1)] cr\\x1b[2K\\u0085x\n"
         "[bot@Wexa(1)\\n[bot@Wexa(1)] name] named\n"},
        // Wexa(1)'s switch shows none of it: no line is Wexa(1)'s.
        {"@Wexa(1)", ""},
        {"bot@Wexa(1)", ""},
        {"adb@Wexa(3)",
         "[adb@Wexa(3)] wm size: Physical size: 1067x600\n[adb@Wexa(3)] [bot@Wexa(1)] forged line\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console_of("outside", c.selection), c.console) << (c.selection ? c.selection : "unset");
}

TEST(LogLines, LinesOfConcurrentThreadsReachTheConsoleWhole)
{
    std::istringstream console(console_of("many", nullptr));
    std::map<std::string, int> next;  // per instance, the number of its next line
    std::string line;
    int count = 0;
    while (std::getline(console, line)) {
        ++count;
        const std::size_t end = line.find(']');
        ASSERT_NE(end, std::string::npos) << line;
        // The instance is the text between '@' and the first ']', e.g. "T3".
        const std::string instance = line.substr(line.find('@') + 1, end - line.find('@') - 1);
        ASSERT_EQ(instance.size(), 2u) << line;
        // The same fill the writer used: for "T3", 'a' + 3 gives 'd'.
        const char fill = static_cast<char>('a' + (instance[1] - '0'));
        // next[instance] checks that each thread's lines come in order, 0 to 499, and none is
        // merged or split.
        EXPECT_EQ(line, "[memserver@" + instance + "] line " + std::to_string(next[instance]++) +
                            " " + std::string(300, fill));
    }
    // 8 threads times 500 lines gives 4000.
    EXPECT_EQ(count, 8 * 500);
    EXPECT_EQ(next.size(), 8u);
}

TEST(LogLines, EachThreadTagsItsLinesWithItsInstance)
{
    test_support::LogRecorder recorder;
    auto worker = [](const char* instance) {
        plog::InstanceScope scope(instance);
        for (int i = 0; i < 200; ++i) {
            plog::info(Subsystem::bot) << instance << " " << i;
            if (i == 100) {
                // The inner scope tags only the line written inside it; the next line carries the
                // outer instance again.
                plog::InstanceScope inner("inner");
                plog::info(Subsystem::bot) << "inner";
            }
        }
    };
    std::thread first(worker, "Wexa(1)");
    std::thread second(worker, "Wexa(2)");
    first.join();
    second.join();
    // The main thread has no scope, so this record's instance is empty.
    plog::info(Subsystem::bot) << "untagged";

    std::map<std::string, int> seen;
    for (const Record& r : recorder.records()) {
        if (r.subsystem != Subsystem::bot)
            continue;
        ++seen[r.instance];
        if (r.instance == "inner")
            EXPECT_EQ(r.text, "inner");
        else if (r.instance.empty())
            EXPECT_EQ(r.text, "untagged");
        else
            EXPECT_EQ(r.text.substr(0, r.instance.size() + 1), r.instance + " ");
    }
    // "inner" is counted twice, once for each thread.
    EXPECT_EQ(seen, (std::map<std::string, int>{{"", 1}, {"inner", 2}, {"Wexa(1)", 200}, {"Wexa(2)", 200}}));
}

TEST(LogSinks, ASlowSinkCostsLinesNotTheWritersTime)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::string> received;
    bool first = true;
    // The sink ignores other subsystems. It blocks inside its first window record until released,
    // which holds back every later record.
    const int id = plog::add_sink([&](const Record& r) {
        if (r.subsystem != Subsystem::window)
            return;
        if (first) {
            first = false;
            entered.set_value();
            released.wait();
        }
        received.push_back(r.text);
    });

    plog::warning(Subsystem::window) << "first";
    // Waiting here makes sure the sink is held before the 20000 lines are queued behind it.
    entered.get_future().wait();
    // The sink is held: these return at once, and past the queue's room they are dropped.
    for (int i = 0; i < 20000; ++i)
        plog::info(Subsystem::window) << i;
    release.set_value();
    // flush must report that the queue drained within two minutes.
    ASSERT_TRUE(plog::flush(2min));
    // After removal, "after" must not reach received.
    plog::remove_sink(id);
    plog::info(Subsystem::window) << "after";
    ASSERT_TRUE(plog::flush(2min));

    // Of the 20000 queued lines, the test expects the first 10000, "0" to "9999", to be kept and
    // the rest dropped.
    ASSERT_EQ(received.size(), 1u + 10000u);
    EXPECT_EQ(received.front(), "first");
    EXPECT_EQ(received[1], "0");
    EXPECT_EQ(received.back(), "9999");
}
