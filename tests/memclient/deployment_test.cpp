// adb command lines, deployment of the memory server with the fake adb, and connecting.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "memclient/adb_command.h"
#include "memclient/connection.h"
#include "memclient_fixture.h"
#include "platform/background_threads.h"
#include "platform/command_words.h"
#include "test_support/fake_program.h"
#include "test_support/loopback_listener.h"
#include "test_support/timing.h"

using namespace memclient_test;
using memclient::AdbTarget;
using platform::ShellDialect;
using Clock = std::chrono::steady_clock;
using Call = std::vector<std::string>;
using Arguments = std::vector<std::string>;
using test_support::ms_since;

namespace {

// Checks the memory client's adb layer and its server connections: how adb_command_line quotes or
// refuses a target and its arguments, how RunAdbCommand runs a fake adb that records each call and
// follows scripted rules, the steps QzServerCreate runs in user and root mode, and the handshake
// and time limits of QzServerConnect and ConnectWithTimeout. AdbTest sets the calling thread's adb
// path and device before each test, and DeploymentTest also starts a fake memory server that lists
// the game process. Tests compare two views of each adb run: log lines that show the argument text
// after a "[serial]:/ # " prompt, and fake.calls(), the argument vectors adb actually received.
// The final server start runs on a background thread, so tests poll with wait_for_calls before
// checking the last call.
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The argument texts of the adb lines that a log shows for `serial`, in order.
std::vector<std::string> logged_adb_arguments(const std::string& log, const std::string& serial)
{
    // Lines without this exact prompt, such as the full command line and adb's output, are
    // skipped; rfind with position 0 only matches at the start of the line.
    const std::string prefix = "[" + serial + "]:/ # ";
    std::vector<std::string> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line.substr(prefix.size()));
    return out;
}

std::vector<std::string> first(const std::vector<std::string>& all, std::size_t n)
{
    // Caps n at the vector's size so a short log gives fewer items instead of reading past the
    // end.
    return std::vector<std::string>(all.begin(), all.begin() + std::min(n, all.size()));
}

std::string fake_adb()
{
#ifdef _WIN32
    // The fake is found under the platform's executable name.
    return test_support::fake_tool("adb.exe");
#else
    return test_support::fake_tool("adb");
#endif
}

TEST(AdbCommandLine, QuotedPathSerialAndArgumentWords)
{
    const struct {
        ShellDialect dialect;
        AdbTarget target;
        Arguments arguments;
        // The expected line: the path always goes in double quotes, -s and the serial appear only
        // when the serial is non-empty, and an argument with spaces is quoted as one word in the
        // dialect's style.
        const wchar_t* line;
    } cases[] = {
        {ShellDialect::Cmd, {L"C:\\LDPlayer\\LDPlayer9\\adb.exe", L"127.0.0.1:5555"},
         {"shell", "chmod", "+x", "/data/local/tmp/tovo"},
         L"\"C:\\LDPlayer\\LDPlayer9\\adb.exe\" -s 127.0.0.1:5555 shell chmod +x /data/local/tmp/tovo"},
        {ShellDialect::Cmd, {L"C:\\Program Files (x86)\\Nox\\bin\\adb.exe", L""},
         {"forward", "tcp:20900", "tcp:21758"},
         L"\"C:\\Program Files (x86)\\Nox\\bin\\adb.exe\" forward tcp:20900 tcp:21758"},
        {ShellDialect::Cmd, {L"D:\\Ng\u01B0\u1EDDi d\u00F9ng\\adb.exe", L"emulator-5554"},
         {"push", "D:\\Ng\xC6\xB0\xE1\xBB\x9Di d\xC3\xB9ng\\bin\\data1.data", "/data/local/tmp/tovo"},
         L"\"D:\\Ng\u01B0\u1EDDi d\u00F9ng\\adb.exe\" -s emulator-5554 push "
         L"\"D:\\Ng\u01B0\u1EDDi d\u00F9ng\\bin\\data1.data\" /data/local/tmp/tovo"},
        {ShellDialect::Cmd, {L"C:\\adb.exe", L"emulator-5554"},
         {"shell", "su -c 'chmod +x /system/xbin/tovo'"},
         L"\"C:\\adb.exe\" -s emulator-5554 shell \"su -c 'chmod +x /system/xbin/tovo'\""},
        {ShellDialect::Posix, {L"/opt/fake tools (x86)/adb", L"adb-R58M_1._adb-tls-connect._tcp"},
         {"shell", "su -c 'chmod +x /system/xbin/tovo'"},
         L"\"/opt/fake tools (x86)/adb\" -s adb-R58M_1._adb-tls-connect._tcp shell "
         L"'su -c '\\''chmod +x /system/xbin/tovo'\\'''"},
        {ShellDialect::Posix, {L"/usr/bin/adb", L""}, {}, L"\"/usr/bin/adb\""},
    };
    for (const auto& c : cases) {
        // The trace shows the case's index in the table.
        SCOPED_TRACE(&c - cases);
        const auto line = memclient::adb_command_line(c.dialect, c.target, c.arguments);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
    }
}

TEST(AdbCommandLine, RefusesPathsSerialsAndArgumentsThatWouldChangeTheLine)
{
    const struct {
        ShellDialect dialect;
        AdbTarget target;
    } cases[] = {
        {ShellDialect::Cmd, {L"C:\\adb.exe", L"5555 shell rm -rf /sdcard"}},
        {ShellDialect::Cmd, {L"C:\\adb.exe", L"x&calc"}},
        {ShellDialect::Cmd, {L"C:\\adb.exe", L"x|more"}},
        {ShellDialect::Cmd, {L"C:\\adb.exe", L"\"x\""}},
        {ShellDialect::Cmd, {L"C:\\adb.exe", L"x\ny"}},
        {ShellDialect::Posix, {L"/usr/bin/adb", L"$(id)"}},
        {ShellDialect::Posix, {L"/usr/bin/adb", L"`id`"}},
        {ShellDialect::Posix, {L"/usr/bin/adb", L"a;b"}},
        {ShellDialect::Cmd, {L"C:\\a\" & calc & \"b\\adb.exe", L""}},
        {ShellDialect::Cmd, {L"C:\\platform-tools\\", L""}},
        {ShellDialect::Cmd, {L"", L"emulator-5554"}},
        {ShellDialect::Posix, {L"/tmp/$(id)/adb", L""}},
        {ShellDialect::Posix, {L"/tmp/`id`/adb", L""}},
        {ShellDialect::Posix, {L"/tmp/a\\\"b/adb", L""}},
        {ShellDialect::Posix, {L"/tmp/a\nb/adb", L""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target.serial.begin(), c.target.serial.end()));
        EXPECT_FALSE(memclient::adb_command_line(c.dialect, c.target, {"devices"}).has_value());
    }
    // The length constructor keeps the embedded NUL; built from the literal alone, the text would
    // end at the NUL.
    const std::string nul("a\0b", 3);
    // Bytes that are no UTF-8: a stray byte, a cut sequence, an overlong one, a surrogate.
    const std::string refused_arguments[] = {nul, "caf\xE9", "Ng\xC6", "\xC0\xAF", "\xED\xA0\x80"};
    for (ShellDialect dialect : {ShellDialect::Cmd, ShellDialect::Posix}) {
        for (const std::string& argument : refused_arguments)
            EXPECT_FALSE(memclient::adb_command_line(dialect, {L"C:/adb.exe", L""}, {"shell", argument}))
                << argument;
        // The replacement character itself is a character like any other.
        EXPECT_TRUE(memclient::adb_command_line(dialect, {L"C:/adb.exe", L""}, {"shell", "\xEF\xBF\xBD"}));
    }
}

TEST(AdbCommandLine, LinesUpTo2047Characters)
{
    const AdbTarget target{L"C:/adb/adb.exe", L"emulator-5554"};
    // The fixed part is 34 characters: the quoted 14-character path, a space, -s, a space, the
    // 13-character serial and a space.
    const std::size_t fixed = std::wstring(L"\"C:/adb/adb.exe\" -s emulator-5554 ").size();
    for (ShellDialect dialect : {ShellDialect::Cmd, ShellDialect::Posix}) {
        // With 34 fixed characters the argument is 2013 letters, needing no quotes, and the line
        // is exactly 2047 long; one letter more is refused.
        EXPECT_TRUE(memclient::adb_command_line(dialect, target, {std::string(2047 - fixed, 'a')}));
        EXPECT_FALSE(memclient::adb_command_line(dialect, target, {std::string(2048 - fixed, 'a')}));
    }
}

class AdbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts the library and sets the calling thread's adb path to the fake and its
        // device to emulator-5554.
        ASSERT_TRUE(QzStartup());
        adb_path = fake_adb();
        // The library takes wide texts; widen is only correct here because the fake's path is
        // ASCII.
        QzSetAdbPath(widen(adb_path).c_str());
        QzSetAdbDevice(L"emulator-5554");
    }

    // Waits until the fake adb has been called `count` times.
    std::vector<Call> wait_for_calls(std::size_t count)
    {
        const auto start = Clock::now();
        auto calls = fake.calls();
        // Polls every 10 ms for up to ten seconds and returns what has arrived even if it is fewer
        // than count, so a missing call fails the comparison instead of hanging the test.
        while (calls.size() < count && ms_since(start) < 10000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            calls = fake.calls();
        }
        return calls;
    }

    // Records every run of the fake adb; tests add rules that pick its output and exit status by
    // matching the command.
    test_support::FakePrograms fake;
    std::string adb_path;
};

TEST_F(AdbTest, RunsAdbWithTheSerialAndLogsTheLinesAsTheInstancesAdbTraffic)
{
    // In the rule text a newline is written as backslash-n.
    fake.add_rule("adb -s emulator-5554 push*", {"stdout=1 file pushed.\\n"});
    test_support::LogRecorder recorder;
    bool ok = false;
    {
        const platform::log::InstanceScope instance("Wexa(3)");
        // The instance scope lasts only for this call, so every log record of the run must carry
        // the instance and the adb subsystem.
        ok = RunAdbCommand({"push", "bin/data1.data", "/data/local/tmp/tovo"});
    }
    EXPECT_TRUE(ok);
    // The recorded program name is "adb", whatever the full path the line used.
    EXPECT_EQ(fake.calls(), (std::vector<Call>{{"adb", "-s", "emulator-5554", "push", "bin/data1.data",
                                                 "/data/local/tmp/tovo"}}));
    std::string out;
    for (const auto& record : recorder.records()) {
        EXPECT_EQ(record.subsystem, platform::log::Subsystem::adb) << record.text;
        EXPECT_EQ(record.instance, "Wexa(3)") << record.text;
        out += record.text + "\n";
    }
    // The log holds the prompt line with the arguments, then the full command line with the quoted
    // path, then adb's output; that output ends in a newline, so joining the records with another
    // one leaves an empty line.
    EXPECT_EQ(out,
              "[emulator-5554]:/ # push bin/data1.data /data/local/tmp/tovo\n"
              "\"" + adb_path + "\" -s emulator-5554 push bin/data1.data /data/local/tmp/tovo\n"
              "1 file pushed.\n\n");
}

TEST_F(AdbTest, WithoutASerialThereIsNoDeviceOption)
{
    // Without a serial the prompt drops to "adb:/ # ".
    QzSetAdbDevice(nullptr);
    const std::string out = log_of([] { EXPECT_TRUE(RunAdbCommand({"devices"})); });
    EXPECT_EQ(fake.calls(), (std::vector<Call>{{"adb", "devices"}}));
    EXPECT_EQ(out.rfind("adb:/ # devices\n", 0), 0u) << out;
}

TEST_F(AdbTest, ExitStatusDecidesAndErrorOutputIsLogged)
{
    const struct {
        std::vector<std::string> actions;
        bool result;
        const char* logged_error;
    } cases[] = {
        {{"stdout=1 file pushed.\\n"}, true, ""},
        {{"stderr=* daemon not running; starting now at tcp:5037\\n* daemon started successfully\\n"},
         true,
         "err * daemon not running; starting now at tcp:5037\n* daemon started successfully\n\n"},
        {{"stderr=error: device 'emulator-5554' not found\\n", "exit=1"}, false,
         "err error: device 'emulator-5554' not found\n\n"},
        {{"exit=1"}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions.front());
        // Each case makes its own FakePrograms with one catch-all rule, and that rule sets the
        // run's output and exit status.
        test_support::FakePrograms own;
        own.add_rule("*", c.actions);
        // Starting from the opposite of the expected result makes the check fail unless
        // RunAdbCommand's result was really assigned.
        bool ok = !c.result;
        const std::string err = errors_of([&] { ok = RunAdbCommand({"shell", "chmod", "+x", "/data/local/tmp/tovo"}); });
        EXPECT_EQ(ok, c.result);
        // Error output is logged with an "err " prefix even when the run succeeds, and an exit of
        // 1 fails the run whether or not there was error output.
        EXPECT_EQ(err, c.logged_error);
    }
}

TEST_F(AdbTest, EveryArgumentReachesAdbUnchanged)
{
    // Texts that a command line's reader or a shell would split or act on.
    const Arguments arguments = {"shell",  "su -c 'echo \"a b\"; id'", "100%", "$(id)",
                                 "a&b|c",  "it's", "",  "back\\slash\\",
                                 "Ng\xC6\xB0\xE1\xBB\x9Di d\xC3\xB9ng"};
    // The empty text, the trailing backslash and the quotes would each be lost or changed by a
    // careless quoting, and each must arrive as its own unchanged argument.
    bool ok = false;
    log_of([&] { ok = RunAdbCommand(arguments); });
    EXPECT_TRUE(ok);
    Call expected = {"adb", "-s", "emulator-5554"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(fake.calls(), std::vector<Call>{expected});
}

TEST_F(AdbTest, LargeErrorOutputBeforeTheOutputDoesNotStall)
{
    std::string big;
    while (big.size() < (1u << 20))
        big += "adb: warning: something to say about this transfer\n";
    fake.add_file("big.txt", big);
    // The fake writes a megabyte to error output before any normal output, so a runner that read
    // only the normal output first would leave the fake stuck on a full pipe.
    fake.add_rule("*", {"stderr_file=big.txt", "stdout=done"});
    const auto start = Clock::now();
    bool ok = false;
    const std::string err = errors_of([&] {
        log_of([&] { ok = RunAdbCommand({"push", "bin/data2.data", "/x"}); });
    });
    EXPECT_TRUE(ok);
    // The logged error text is longer than the file because of the prefix added to what was read.
    EXPECT_GT(err.size(), big.size());
    // A hang guard only: a stall on the full pipe would never end, while the thread checker
    // on a busy machine takes seconds for the megabyte.
    EXPECT_LT(ms_since(start), 120000);
}

TEST_F(AdbTest, RefusedTargetRunsNothing)
{
    // A serial with a space and a shell operator, and one with a command substitution, are both
    // refused before anything runs.
    for (const wchar_t* serial : {L"emulator-5554 & calc", L"$(reboot)"}) {
        QzSetAdbDevice(serial);
        EXPECT_FALSE(RunAdbCommand({"devices"}));
    }
    // Values too long for any line stay refused, however long they are.
    QzSetAdbDevice(std::wstring(5000, L'5').c_str());
    EXPECT_FALSE(RunAdbCommand({"devices"}));
    QzSetAdbDevice(L"emulator-5554");
    QzSetAdbPath((widen(adb_path) + L"/" + std::wstring(5000, L'a')).c_str());
    EXPECT_FALSE(RunAdbCommand({"devices"}));
    // With no path set at all the call fails too.
    QzSetAdbPath(nullptr);
    EXPECT_FALSE(RunAdbCommand({"devices"})) << "no adb path";
    QzSetAdbPath(widen(adb_path).c_str());
    EXPECT_FALSE(RunAdbCommand({"shell", "echo", "caf\xE9"})) << "an argument that is no UTF-8";
    // No refused call in this test may have started the fake.
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(AdbTest, EachThreadHasItsOwnTarget)
{
    auto worker = [this](const wchar_t* serial, const char* word, std::atomic<int>* failures) {
        // Path and device are per thread, so each worker sets its own before running.
        QzSetAdbPath(widen(adb_path).c_str());
        QzSetAdbDevice(serial);
        for (int i = 0; i < 5; ++i)
            if (!RunAdbCommand({"shell", "echo", word}))
                ++*failures;
    };
    std::atomic<int> failures{0};
    std::thread a(worker, L"127.0.0.1:5555", "five", &failures);
    std::thread b(worker, L"127.0.0.1:5557", "seven", &failures);
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(RunAdbCommand({"shell", "echo", "main"}));
    // A thread that never set a path cannot run adb, and it adds no call.
    std::thread([] { EXPECT_FALSE(RunAdbCommand({"devices"})) << "a new thread has no adb path"; }).join();

    const auto calls = fake.calls();
    // Eleven calls: five from each worker and one from the main thread, which still has the device
    // set in SetUp.
    ASSERT_EQ(calls.size(), 11u);
    for (const auto& call : calls) {
        ASSERT_EQ(call.size(), 6u);
        // call[5] is the echoed word and call[2] the serial, so each call shows which thread's
        // target it used.
        const std::string expected = call[5] == "five" ? "127.0.0.1:5555"
            : call[5] == "seven"                       ? "127.0.0.1:5557"
                                                       : "emulator-5554";
        EXPECT_EQ(call[2], expected) << call[5];
    }
}

class DeploymentTest : public AdbTest {
protected:
    void SetUp() override
    {
        AdbTest::SetUp();
        // The fake server lists the game process; QzGetProcessID below finds it by a part of its
        // name.
        server.add_process(kGamePid, "com.korvath.zenq");
        ASSERT_TRUE(server.start());
    }

    memserver::FakeMemoryServer server;
};

TEST_F(DeploymentTest, UserModePushesForwardsStartsAndConnects)
{
    const std::uint16_t port = server.port();
    QzSocket socket = 0;
    // The log captured while QzServerCreate runs holds at least the first six steps; the seventh,
    // which starts the server, runs on the background thread.
    const std::string log = log_of([&] { socket = QzServerCreate(port, false); });
    ASSERT_NE(socket, 0u);
    // The argument words exactly as the command line holds them.
    EXPECT_EQ(first(logged_adb_arguments(log, "emulator-5554"), 6),
              (std::vector<std::string>{
                  "shell pkill tovo",
                  "push bin/data1.data /data/local/tmp/tovo",
                  "push bin/data2.data /data/local/tmp/ceserver_x86_nopie",
                  "push bin/data3.data /data/local/tmp/libceserver-extension_x86.so",
                  "shell chmod +x /data/local/tmp/tovo",
                  "forward tcp:" + std::to_string(port) + " tcp:21758",
              }));
    EXPECT_EQ(QzServerGetPort(socket), port);
    EXPECT_EQ(QzGetProcessID(socket, "zenq"), kGamePid);

    const Call s = {"adb", "-s", "emulator-5554"};
    auto with = [&s](std::vector<std::string> rest) {
        Call c = s;
        c.insert(c.end(), rest.begin(), rest.end());
        return c;
    };
    // Seven calls in order: stop an old server, push the three files, make the server executable,
    // forward the local port to 21758 on the device, then start the server from its shell.
    EXPECT_EQ(wait_for_calls(7),
              (std::vector<Call>{
                  with({"shell", "pkill", "tovo"}),
                  with({"push", "bin/data1.data", "/data/local/tmp/tovo"}),
                  with({"push", "bin/data2.data", "/data/local/tmp/ceserver_x86_nopie"}),
                  with({"push", "bin/data3.data", "/data/local/tmp/libceserver-extension_x86.so"}),
                  with({"shell", "chmod", "+x", "/data/local/tmp/tovo"}),
                  with({"forward", "tcp:" + std::to_string(port), "tcp:21758"}),
                  with({"shell", "/data/local/tmp/tovo"}),
              }));
}

TEST_F(DeploymentTest, FailedPushesGoOnButAFailedChmodStops)
{
    // Every push fails and chmod fails; the pushes don't stop the sequence, but the failed chmod
    // does, so no forward and no start follow.
    fake.add_rule("adb -s emulator-5554 push*", {"stderr=adb: error: cannot stat 'bin/data1.data'\\n", "exit=1"});
    fake.add_rule("adb -s emulator-5554 shell chmod*", {"stderr=chmod: /data/local/tmp/tovo: No such file\\n", "exit=1"});
    EXPECT_EQ(QzServerCreate(server.port(), false), 0u);
    const auto calls = fake.calls();
    // Five calls: the pkill, the three pushes and the chmod, whose word stands at index 4 after
    // adb, -s, the serial and shell.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back()[4], "chmod");
}

TEST_F(DeploymentTest, RootModeRunsItsShellCommandsUnderSu)
{
    const std::uint16_t port = server.port();
    QzSocket socket = 0;
    const std::string log = log_of([&] { socket = QzServerCreate(port, true); });
    ASSERT_NE(socket, 0u);
    // Each su text is one word: in Windows' quotation marks, or in the shell's quotes.
    const bool cmd = platform::native_shell == ShellDialect::Cmd;
    EXPECT_EQ(first(logged_adb_arguments(log, "emulator-5554"), 6),
              (std::vector<std::string>{
                  cmd ? "shell \"su -c 'mount -o rw,remount /system; pkill tovo; rm -rf /system/xbin/tovo'\""
                      : "shell 'su -c '\\''mount -o rw,remount /system; pkill tovo; rm -rf "
                        "/system/xbin/tovo'\\'''",
                  "push bin/data1.data /system/xbin/tovo",
                  "push bin/data2.data /system/xbin/ceserver_x86_nopie",
                  "push bin/data3.data /system/xbin/libceserver-extension_x86.so",
                  cmd ? "shell \"su -c 'chmod +x /system/xbin/tovo'\""
                      : "shell 'su -c '\\''chmod +x /system/xbin/tovo'\\'''",
                  "forward tcp:" + std::to_string(port) + " tcp:21758",
              }));
    const auto calls = wait_for_calls(7);
    ASSERT_EQ(calls.size(), 7u);
    const std::vector<Call> expected = {
        {"shell", "su -c 'mount -o rw,remount /system; pkill tovo; rm -rf /system/xbin/tovo'"},
        {"push", "bin/data1.data", "/system/xbin/tovo"},
        {"push", "bin/data2.data", "/system/xbin/ceserver_x86_nopie"},
        {"push", "bin/data3.data", "/system/xbin/libceserver-extension_x86.so"},
        {"shell", "su -c 'chmod +x /system/xbin/tovo'"},
        {"forward", "tcp:" + std::to_string(port), "tcp:21758"},
        {"shell", "su -c '/system/xbin/tovo'"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Call(calls[i].begin() + 3, calls[i].end()), expected[i]);

    fake.clear_calls();
    fake.add_rule("*", {"exit=1"});
    // When every call fails, root mode stops after its first step, the combined remount, pkill and
    // remove.
    EXPECT_EQ(QzServerCreate(port, true), 0u) << "a failed first step stops at once";
    EXPECT_EQ(fake.calls().size(), 1u);
}

TEST_F(DeploymentTest, ServerThreadWorksOnCopiesOfItsCallersTarget)
{
    // tovo keeps its adb shell open for a while, like the real server.
    fake.add_rule("adb -s 127.0.0.1:5555 shell /data/local/tmp/tovo", {"stdout=tovo started\\n", "sleep_ms=300"});
    QzSetAdbDevice(L"127.0.0.1:5555");
    ASSERT_NE(QzServerCreate(server.port(), false), 0u);
    QzSetAdbDevice(L"127.0.0.1:5557");  // the next deployment of this thread
    const auto calls = wait_for_calls(7);
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[6], (Call{"adb", "-s", "127.0.0.1:5555", "shell", "/data/local/tmp/tovo"}));
}

TEST_F(DeploymentTest, TheWaitForBackgroundThreadsLastsUntilTheServersAdbHasEnded)
{
    fake.add_rule("adb -s emulator-5554 shell /data/local/tmp/tovo",
                  {"sleep_ms=300", "stdout=tovo ended\\n"});
    test_support::LogRecorder recorder;
    ASSERT_NE(QzServerCreate(server.port(), false), 0u);
    // The wait has to return true within the hang guard.
    ASSERT_TRUE(platform::wait_for_background_threads(test_support::kHangGuard));
    // Its output came after the pause, so the thread read the adb run to its end.
    EXPECT_NE(recorder.text().find("tovo ended"), std::string::npos) << recorder.text();
}

TEST_F(DeploymentTest, TheServerThreadsLinesCarryTheInstanceThatDeployedIt)
{
    // The selection shows adb-subsystem lines of the instance "Wexa(3)" only.
    const auto selection = platform::log::parse_selection("adb@Wexa(3)");
    ASSERT_TRUE(selection.has_value());
    for (const bool root_mode : {false, true}) {
        SCOPED_TRACE(root_mode);
        fake.clear_calls();
        test_support::LogRecorder recorder;
        {
            const platform::log::InstanceScope instance("Wexa(3)");
            const QzSocket socket = QzServerCreate(server.port(), root_mode);
            ASSERT_NE(socket, 0u);
            // The connection is closed inside the instance scope; the start line must still carry
            // the instance even though it may be logged after the scope has ended.
            QzServerCloseConnection(socket);
        }
        ASSERT_EQ(wait_for_calls(7).size(), 7u);
        const std::string started =
            root_mode ? "[emulator-5554]:/ # shell " +
                            platform::argument_word(platform::native_shell, "su -c '/system/xbin/tovo'")
                      : "[emulator-5554]:/ # shell /data/local/tmp/tovo";
        std::vector<std::string> shown;
        for (const auto& record : recorder.records())
            if (selection->shows(record))
                shown.push_back(record.text);
        EXPECT_NE(std::find(shown.begin(), shown.end(), started), shown.end());
    }
}

TEST_F(DeploymentTest, PortZeroForwardsAFreePort)
{
    // Port 0 makes the client forward a free port, but the fake server listens elsewhere, so the
    // connection fails and the result is 0.
    EXPECT_EQ(QzServerCreate(0, false), 0u) << "nothing answers on the port that was free";
    const auto calls = wait_for_calls(7);
    ASSERT_GE(calls.size(), 6u);
    // calls[5] is the forward step; its sixth word is the remote port, so its fifth, the local
    // port, must name a real port in the tcp:N form.
    const Call& forward = calls[5];
    ASSERT_EQ(forward.size(), 6u);
    EXPECT_EQ(forward[3], "forward");
    EXPECT_NE(forward[4], "tcp:0");
    EXPECT_EQ(forward[4].rfind("tcp:", 0), 0u);
}

TEST_F(DeploymentTest, ConnectOrCreateDeploysOnlyWhenNothingAnswers)
{
    // A server that already answers on the port is used as it is, and adb is never called.
    const QzSocket socket = QzServerConnectOrCreate(server.port(), 1000);
    EXPECT_NE(socket, 0u);
    EXPECT_TRUE(fake.calls().empty());

    const std::uint16_t nobody = FindFreePort();
    // Nothing answers on a free port, so the client deploys, making at least six calls, and still
    // returns 0 when no server comes up there.
    EXPECT_EQ(QzServerConnectOrCreate(nobody, 1000), 0u);
    EXPECT_GE(wait_for_calls(6).size(), 6u);
}

TEST(ServerConnect, RefusedPortFailsAtOnce)
{
    ASSERT_TRUE(QzStartup());
    const std::uint16_t port = FindFreePort();
    ASSERT_NE(port, 0);
    // Well before the limit, which is far beyond the bound that guards against a hang.
    const auto start = Clock::now();
    // A refused connection ends the call long before its 60-second limit.
    EXPECT_EQ(QzServerConnect(port, 60000), 0u);
    EXPECT_LT(ms_since(start), 20000);
}

TEST(ServerConnect, OnlyAServerThatIdentifiesItselfIsAccepted)
{
    ASSERT_TRUE(QzStartup());
    const struct {
        std::int32_t number;
        const char* text;
        bool accepted;
    } cases[] = {
        {1, "CHEATENGINE Network 2.0", true},
        {6, "CHEATENGINE Network 2.3", true},
        {1, "CHEX", false},
        {1, "CHE", false},
        {0, "CHEATENGINE Network 2.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        memserver::FakeMemoryServer server;
        server.set_version(c.number, c.text);
        ASSERT_TRUE(server.start());
        const auto start = Clock::now();
        const QzSocket socket = QzServerConnect(server.port(), 200);
        EXPECT_EQ(socket != 0, c.accepted);
        if (!c.accepted) {
            // A refused server is retried until the 200 ms limit runs out, so the failure comes no
            // earlier than that.
            EXPECT_GE(ms_since(start), 200);
            EXPECT_LT(ms_since(start), 20000);  // only guards against a hang
        }
    }
}

TEST(ServerConnect, WrongServerIsRetriedForTheWholeSecond)
{
    ASSERT_TRUE(QzStartup());
    memserver::FakeMemoryServer server;
    server.set_version(1, "SOMETHING ELSE");
    ASSERT_TRUE(server.start());
    const auto start = Clock::now();
    EXPECT_EQ(QzServerConnect(server.port(), 1000), 0u);
    EXPECT_GE(ms_since(start), 1000);
    EXPECT_LT(ms_since(start), 20000);  // only guards against a hang
    // A whole second leaves room for more than one try even on a loaded machine.
    EXPECT_GT(server.connections_accepted(), 1) << "it tried again until the limit";
}

TEST(ServerConnect, CloseConnectionAndTerminate)
{
    ASSERT_TRUE(QzStartup());
    memserver::FakeMemoryServer server;
    ASSERT_TRUE(server.start());
    const QzSocket first = QzServerConnect(server.port(), 1000);
    const QzSocket second = QzServerConnect(server.port(), 1000);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Closing one connection leaves the server running; terminating through the other stops it,
    // which is polled for up to 20 seconds.
    EXPECT_TRUE(QzServerCloseConnection(first));
    EXPECT_FALSE(server.terminated());
    EXPECT_TRUE(QzServerTerminate(second));
    const auto start = Clock::now();
    while (!server.terminated() && ms_since(start) < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(server.terminated());
}

TEST(ServerConnect, FreePortIsFree)
{
    ASSERT_TRUE(QzStartup());
    const std::uint16_t port = FindFreePort();
    ASSERT_NE(port, 0);
    memserver::FakeMemoryServer server;
    // The port from FindFreePort must be one that a server can bind right away.
    EXPECT_TRUE(server.start(port));
}

TEST(ConnectWithTimeout, PendingConnectionWaitsWholeSecondsOnly)
{
    test_support::LoopbackListener listener(0);
    // Filling the listener's queue leaves a new connection pending, neither accepted nor refused.
    listener.fill_queue();
    const struct {
        std::int32_t limit;
        long long at_least;
        long long below;
    } cases[] = {{500, 0, 300}, {1000, 950, 20000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        // The nonzero start value shows that a failed call writes 0 into the socket.
        QzSocket socket = 12345;
        const auto start = Clock::now();
        EXPECT_FALSE(ConnectWithTimeout(&socket, "127.0.0.1", listener.port(), c.limit));
        EXPECT_EQ(socket, 0u);
        EXPECT_GE(ms_since(start), c.at_least);
        EXPECT_LT(ms_since(start), c.below);
    }
}

}  // namespace
