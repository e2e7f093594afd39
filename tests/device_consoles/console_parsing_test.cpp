/*
 * Tests the text parsers behind the emulator consoles on canned output from console_fixtures.h:
 * listening ports of a process in netstat output, device lines in adb devices output, instance
 * lines in the dnconsole list, argument quoting for both shell dialects, program-name replacement
 * in paths, Nox configuration paths and choosing a console by its setting name. Most cases probe
 * near misses, such as a serial that is a prefix of another or a title shared in part by every
 * line, which must not match.
 */
#include <gtest/gtest.h>

#include "console_fixtures.h"
#include "device/console_words.h"
#include "device/ldplayer_console.h"
#include "device/nox_player_console.h"

using consoles_test::kList2;
using consoles_test::kNetstat;
using platform::ShellDialect;

TEST(LdPlayerParsing, ListeningPortsNeedTheWholeProcessIdAndALoopbackListener)
{
    struct Case {
        uint32_t pid;
        std::vector<uint16_t> ports;
    };
    // The PID must match the whole field, so 512 does not pick up 5120's socket; 512's established
    // connection on 5555 is left out too.
    const Case cases[] = {
        {512, {5559}},    // not 5120's socket, not port :5125, not 127.0.0.10, no UDP
        {5120, {5555}},
        {4, {5125}},
        {6236, {5561}},   // state in another language, still no foreign address
        {51, {}},
        {1100, {}},       // listens on every address, not on 127.0.0.1
    };
    for (const Case& c : cases)
        EXPECT_EQ(listening_local_ports(kNetstat, c.pid), c.ports) << c.pid;
    // Port 0, a port above 65535 and a non-numeric port are all dropped, leaving an empty list.
    EXPECT_EQ(listening_local_ports("  TCP    127.0.0.1:0   0.0.0.0:0   LISTENING   9\r\n"
                                    "  TCP    127.0.0.1:65536   0.0.0.0:0   LISTENING   9\r\n"
                                    "  TCP    127.0.0.1:x   0.0.0.0:0   LISTENING   9\r\n",
                                    9),
              std::vector<uint16_t>{});
}

TEST(LdPlayerParsing, DeviceListNeedsTheWholeSerialInDeviceState)
{
    const std::string devices =
        "List of devices attached\r\n"
        "127.0.0.1:55550\tdevice\r\n"
        "emulator-5556\toffline\r\n"
        "emulator-5558\tdevice product:x model:y\r\n"
        "\r\n";
    // A serial that is a prefix of a listed one does not match, nor does one in offline state;
    // extra fields after device are allowed, and the header word and an empty serial match
    // nothing.
    EXPECT_FALSE(adb_lists_device(devices, "127.0.0.1:5555"));
    EXPECT_TRUE(adb_lists_device(devices, "127.0.0.1:55550"));
    EXPECT_FALSE(adb_lists_device(devices, "emulator-5556"));
    EXPECT_TRUE(adb_lists_device(devices, "emulator-5558"));
    EXPECT_FALSE(adb_lists_device(devices, "List"));
    EXPECT_FALSE(adb_lists_device(devices, ""));
}

TEST(LdPlayerParsing, InstanceLineNeedsTheWholeNameAndAComma)
{
    const auto one = find_instance_fields(kList2, "Wexa(1)");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 10u);
    EXPECT_EQ((*one)[0], "1");
    EXPECT_EQ((*one)[6], "512");
    EXPECT_EQ((*one)[9], "240\r");  // lines end at the line feed only
    // Wexa(11) is found on its own line with index 0, not confused with Wexa(1).
    EXPECT_EQ((*find_instance_fields(kList2, "Wexa(11)"))[0], "0");
    EXPECT_FALSE(find_instance_fields(kList2, "Wexa(5)"));
    // A bare prefix shared by every title matches no line.
    EXPECT_FALSE(find_instance_fields(kList2, "Wexa"));
}

TEST(ConsoleWords, NamesReachTheConsoleAsOneArgumentInBothDialects)
{
    struct Case {
        ShellDialect dialect;
        const char* word;
        std::optional<std::string> written;
    };
    // In Cmd plain words pass as they are, a blank forces quotation marks with a trailing
    // backslash doubled before the closing mark, empty gives a pair of marks, and a quotation mark
    // or tab is refused; Posix leaves only the plain characters bare and wraps the rest in single
    // quotes, closing and escaping around an embedded one.
    const Case cases[] = {
        {ShellDialect::Cmd, "Wexa(1)", "Wexa(1)"},
        {ShellDialect::Cmd, "Wexa 1", "\"Wexa 1\""},
        {ShellDialect::Cmd, "C:\\dir with blank\\", "\"C:\\dir with blank\\\\\""},
        {ShellDialect::Cmd, "", "\"\""},
        {ShellDialect::Cmd, "a\" & calc", std::nullopt},
        {ShellDialect::Cmd, "a\tb", std::nullopt},
        {ShellDialect::Posix, "Wexa_1.2-x", "Wexa_1.2-x"},
        {ShellDialect::Posix, "Wexa(1)", "'Wexa(1)'"},
        {ShellDialect::Posix, "it's $(x)", "'it'\\''s $(x)'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console_word(c.dialect, c.word), c.written) << c.word;
}

TEST(ConsoleWords, ProgramNameIsReplacedInTheFileNameOnly)
{
    // Only the file-name part is replaced, and only on an exact-case match, so folders of the same
    // name and DNConsole.exe stay as they are.
    EXPECT_EQ(replace_in_file_name("D:\\dnconsole\\LD9\\dnconsole.exe", "dnconsole", "adb"),
              "D:\\dnconsole\\LD9\\adb.exe");
    EXPECT_EQ(replace_in_file_name("/opt/NoxConsole/NoxConsole.exe", "NoxConsole", "adb"),
              "/opt/NoxConsole/adb.exe");
    EXPECT_EQ(replace_in_file_name("dnconsole.exe", "dnconsole", "adb"), "adb.exe");
    EXPECT_EQ(replace_in_file_name("C:\\LD\\DNConsole.exe", "dnconsole", "adb"), "C:\\LD\\DNConsole.exe");
    // The folder keeps its trailing separator; a bare file name gives an empty folder.
    EXPECT_EQ(folder_with_separator("D:\\dnconsole\\dnconsole.exe"), "D:\\dnconsole\\");
    EXPECT_EQ(folder_with_separator("dnconsole.exe"), "");
}

TEST(NoxFiles, InstanceConfigurationFileOfASection)
{
    // The section nox maps to conf.ini and others to clone_<name>_conf.ini; names with separators,
    // only dots, blanks, a drive colon or a wildcard give no path.
    EXPECT_EQ(nox_instance_config_path("N/", "nox"), std::optional<std::string>("N/conf.ini"));
    EXPECT_EQ(nox_instance_config_path("N/", "Nox_1"), std::optional<std::string>("N/clone_Nox_1_conf.ini"));
    for (const char* refused : {"", ".", "..", "../x", "..\\x", "a/b", "Nox 1", "C:x", "a*"})
        EXPECT_FALSE(nox_instance_config_path("N/", refused)) << refused;
    EXPECT_EQ(nox_folder(""), "");
}

TEST(EmulatorConsoles, TheSettingNamesTheConsole)
{
    const auto ld = make_emulator_console("LDPlayer");
    const auto nox = make_emulator_console("NoxPlayer");
    ASSERT_TRUE(ld && nox);
    EXPECT_STREQ(ld->setting_name(), "LDPlayer");
    EXPECT_STREQ(nox->setting_name(), "NoxPlayer");
    EXPECT_NE(dynamic_cast<LdPlayerConsole*>(ld.get()), nullptr);
    EXPECT_NE(dynamic_cast<NoxPlayerConsole*>(nox.get()), nullptr);
    // Setting names match exactly, with case and no trailing blank; anything else gives nullptr.
    for (const char* other : {"", "ldplayer", "Nox", "LDPlayer ", "MEmu"})
        EXPECT_EQ(make_emulator_console(other), nullptr) << other;
}
