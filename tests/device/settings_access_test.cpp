/*
 * Tests the QSettings wrappers set_settings_value and settings_value together with the ini helpers
 * on the same files. Group and key names are stored with QSettings escaping, reads match names
 * without regard to case, and a value written through one path reads back unchanged through the
 * other. The wrappers leave the caller's current group as it was, and concurrent writers in one
 * process lose no update. files_differ is checked to compare contents and to report a difference
 * only when the source can be read.
 */
#include "device/settings_access.h"

#include <gtest/gtest.h>

#include <QFile>
#include <thread>

#include "device/ini.h"
#include "test_support/fake_program.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Converts from UTF-8, so non-ASCII test values survive into QString.
QString q(const std::string& s) { return QString::fromStdString(s); }

// QSettings ends the lines it rewrites as the system does.
#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
// Files that QSettings itself rewrites end their lines this way; files the wrappers create end
// with CRLF in the expected texts below.
const std::string kLineEnd = "\n";
#endif

}  // namespace

TEST(SettingsAccess, NamesAreStoredWithQSettingsEscaping)
{
    TempDir dir;
    const std::string file = dir.file("devices.ini");
    QSettings devices(q(file), QSettings::IniFormat);
    ASSERT_TRUE(set_settings_value(devices, "Wexa(1)", "Map 1_name", "Bãi Săn"));
    // Parentheses and the blank in names become %28, %29 and %20, while the value's non-ASCII text
    // is written as raw UTF-8.
    EXPECT_EQ(read_file(file), "[Wexa%281%29]\r\nMap%201_name=Bãi Săn\r\n");
    EXPECT_EQ(settings_value(devices, "Wexa(1)", "Map 1_name", "x"), "Bãi Săn");
    // A slash becomes a backslash, characters up to U+00FF use %XX and wider ones %UXXXX.
    EXPECT_EQ(settings_escaped_name("a/b c\u00e9\u1ec7"), "a\\b%20c%E9%U1EC7");
}

TEST(SettingsAccess, FirstWriteCreatesFolderAndFile)
{
    TempDir dir;
    const std::string file = dir.path() + "/settings/settings.ini";
    QSettings settings(q(file), QSettings::IniFormat);
    ASSERT_TRUE(set_settings_value(settings, "settings", "PC_Name", "Client"));
    EXPECT_EQ(ini_read(file, "settings", "PC_Name", ""), "Client");
}

TEST(SettingsAccess, ReadsMatchNamesWithoutRegardToCase)
{
    TempDir dir;
    const std::string file = dir.file("settings.ini");
    write_file(file, "[settings]\nauto_ctrlF=1\nempty=\n");
    QSettings settings(q(file), QSettings::IniFormat);
    // Section and key match in any case; an empty value comes back empty, not replaced by the
    // default.
    EXPECT_EQ(settings_value(settings, "Settings", "auto_CtrlF", "0"), "1");
    EXPECT_EQ(settings_value(settings, "settings", "empty", "dflt"), "");
    EXPECT_EQ(settings_value(settings, "settings", "missing", "dflt"), "dflt");
    // A write spelled in another case updates the existing key and keeps its stored spelling.
    ASSERT_TRUE(set_settings_value(settings, "SETTINGS", "AUTO_CTRLF", "0"));
    EXPECT_EQ(read_file(file), "[settings]" + kLineEnd + "auto_ctrlF=0" + kLineEnd + "empty=" + kLineEnd);
}

TEST(SettingsAccess, BothAccessPathsReadBackWhatTheOtherWrote)
{
    TempDir dir;
    const std::string file = dir.file("settings.ini");
    QSettings settings(q(file), QSettings::IniFormat);
    // Blanks at either end and enclosing quotation marks were once lost on the way back.
    for (const std::string value : {"a,b", "x;y", "C:\\dir\\v.exe", "@foo", "Tiếng Việt", "",
                                    " padded ", "\ttab", "\"quoted\"", "'single'", "\"", " "}) {
        // Each value goes out through one path and back through the other, covering separators,
        // backslashes, a leading @, non-ASCII text, the empty string, surrounding blanks and
        // quotation marks.
        ASSERT_TRUE(set_settings_value(settings, "settings", "via_settings", q(value)));
        EXPECT_EQ(ini_read(file, "settings", "via_settings", "missing"), value);
        ASSERT_TRUE(ini_write(file, "settings", "via_profile", value));
        EXPECT_EQ(settings_value(settings, "settings", "via_profile", "missing").toStdString(), value);
    }
}

TEST(SettingsAccess, PaddedValuesAreWrittenAsQSettingsWritesThem)
{
    TempDir dir;
    const std::string file = dir.file("settings.ini");
    QSettings settings(q(file), QSettings::IniFormat);
    ASSERT_TRUE(set_settings_value(settings, "settings", "PC_Name", "  padded "));
    // Surrounding blanks are written inside quotation marks, the same text QSettings writes itself
    // apart from the line end.
    EXPECT_EQ(read_file(file), "[settings]\r\nPC_Name=\"  padded \"\r\n");
    QSettings fresh(q(dir.file("other.ini")), QSettings::IniFormat);
    fresh.setValue("settings/PC_Name", "  padded ");
    fresh.sync();
    EXPECT_EQ(read_file(dir.file("other.ini")),
              "[settings]" + kLineEnd + "PC_Name=\"  padded \"" + kLineEnd);
    EXPECT_EQ(settings_value(fresh, "settings", "PC_Name", "").toStdString(), "  padded ");
}

TEST(SettingsAccess, EachCallLeavesTheCallersGroupAsItWas)
{
    TempDir dir;
    const std::string file = dir.file("s.ini");
    QSettings settings(q(file), QSettings::IniFormat);
    settings.beginGroup("outer");
    // The wrappers enter the named group inside the caller's group and step back out, so the key
    // is stored as inner\k under [outer].
    ASSERT_TRUE(set_settings_value(settings, "inner", "k", "v"));
    EXPECT_EQ(settings.group(), "outer");
    EXPECT_EQ(settings_value(settings, "inner", "k", ""), "v");
    EXPECT_EQ(settings.group(), "outer");
    settings.endGroup();
    EXPECT_EQ(read_file(file), "[outer]\r\ninner\\k=v\r\n");
}

TEST(SettingsAccess, WritersOfOneFileInOneProcessLoseNoUpdate)
{
    TempDir dir;
    const std::string file = dir.file("devices.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // Each thread uses its own QSettings on the shared file and mixes wrapper writes with
        // ini_write; the check afterwards expects all 120 keys and all 6 runned entries.
        threads.emplace_back([&, t] {
            QSettings own(q(file), QSettings::IniFormat);
            for (int i = 0; i < 20; ++i)
                set_settings_value(own, QString("Wexa(%1)").arg(t), QString("k%1").arg(i), "v");
            ini_write(file, "settings", "runned" + std::to_string(t), "1");
        });
    }
    for (auto& th : threads)
        th.join();
    QSettings check(q(file), QSettings::IniFormat);
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(ini_read(file, "settings", "runned" + std::to_string(t), ""), "1");
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(settings_value(check, QString("Wexa(%1)").arg(t), QString("k%1").arg(i), ""), "v");
    }
}

TEST(FilesDiffer, ComparesByDigestAndCopiesOnlyWhatCanBeRead)
{
    TempDir dir;
    write_file(dir.file("a"), "adb binary");
    write_file(dir.file("same"), "adb binary");
    write_file(dir.file("changed"), "adb binarY");
    struct Case {
        const char* source;
        const char* destination;
        bool differ;
    };
    // A missing destination counts as different, while a missing source does not.
    const Case cases[] = {
        {"a", "same", false},
        {"a", "changed", true},
        {"a", "missing", true},
        {"missing", "a", false},  // nothing to copy
    };
    for (const Case& c : cases)
        EXPECT_EQ(files_differ(q(dir.file(c.source)), q(dir.file(c.destination))), c.differ)
            << c.source << " " << c.destination;
}
