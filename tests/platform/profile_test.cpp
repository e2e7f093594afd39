#include "platform/profile.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "test_support/fake_program.h"
#include "test_support/timing.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace profile = platform::profile;

namespace {

const char* const kNoxLike =
    "; comment line\r\n"
    "[setting]\r\n"
    "Resolution = 1067x600\r\n"
    "empty=\r\n"
    "quoted=\"a b\"\r\n"
    "\r\n"
    "[Other]\r\n"
    "auto_ctrlF=1\r\n";

// The system's own writer on Windows keeps every entry and comment but lays out blanks
// around '=' and empty lines in its own way; elsewhere every byte is compared.
std::string layout_free(std::string text)
{
#ifdef _WIN32
    const std::pair<const char*, const char*> rewrites[] = {{" =", "="}, {"= ", "="},
                                                            {"\r\n\r\n", "\r\n"}};
    for (const auto& [from, to] : rewrites) {
        for (size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, std::strlen(from), to);
    }
#endif
    return text;
}

}  // namespace

TEST(Profile, ReadsValuesMatchingNamesWithoutRegardToCase)
{
    TempDir dir;
    const std::string file = dir.file("a.ini");
    write_file(file, kNoxLike);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"setting", "Resolution", "1067x600"},
        {"SETTING", "resolution", "1067x600"},
        {"other", "auto_CtrlF", "1"},
        {"setting", "empty", ""},
        {"setting", "quoted", "a b"},
        {"setting", "auto_ctrlF", std::nullopt},
        {"missing", "x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profile::read(file, c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(profile::read(dir.file("none.ini"), "setting", "x"), std::nullopt);
}

TEST(Profile, ListsSectionsInFileOrder)
{
    TempDir dir;
    write_file(dir.file("s.ini"), "[A]\nx=1\n[B]\n[C]\ny=2\n");
    EXPECT_EQ(profile::section_names(dir.file("s.ini")), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(profile::section_names(dir.file("none.ini")).empty());
}

TEST(Profile, WriteChangesOnlyTheLineItConcerns)
{
    TempDir dir;
    const std::string file = dir.file("a.ini");
    write_file(file, kNoxLike);

    ASSERT_TRUE(profile::write(file, "SETTING", "resolution", "1600x900"));
    std::string expected = kNoxLike;
    expected.replace(expected.find(" 1067x600"), 9, "1600x900");
    EXPECT_EQ(layout_free(read_file(file)), layout_free(expected));

    ASSERT_TRUE(profile::write(file, "setting", "fps", "30"));
    expected.insert(expected.find("\r\n\r\n[Other]") + 2, "fps=30\r\n");
    EXPECT_EQ(layout_free(read_file(file)), layout_free(expected));

    ASSERT_TRUE(profile::write(file, "New", "k", "v"));
    expected += "[New]\r\nk=v\r\n";
    EXPECT_EQ(layout_free(read_file(file)), layout_free(expected));
}

TEST(Profile, WriteCreatesAMissingFileAndKeepsOddValuesAsTheyAre)
{
    TempDir dir;
    const std::string file = dir.file("new.ini");
    for (const std::string value : {"a,b", "x;y", "C:\\dir\\v.exe", "@foo", "Tiếng Việt", "=="}) {
        ASSERT_TRUE(profile::write(file, "g", "k", value)) << value;
        EXPECT_EQ(profile::read(file, "g", "k"), value);
    }
}

TEST(Profile, AnUnendedLastLineKeepsItsMeaning)
{
    // A last line without its line ending, or with only the '\r' of one: the write ends it
    // and what was there reads as before.
    struct Case {
        const char* text;
        const char* section;  // written to
        const char* kept_section;  // holds k=1 before and after
    };
    const Case cases[] = {
        {"[a]\r\nk=1\r\n[setting", "setting", "a"},
        {"[a]\r\nk=1\r\n[setting\r", "setting", "a"},
        {"[setting]\r\nk=1\r", "setting", "setting"},
        {"[a]\r\nk=1\r", "other", "a"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.file("a.ini");
        write_file(file, c.text);
        ASSERT_TRUE(profile::write(file, c.section, "fps", "30")) << c.text;
        EXPECT_EQ(profile::read(file, c.section, "fps"), "30") << c.text;
        EXPECT_EQ(profile::read(file, c.kept_section, "k"), "1") << c.text;
    }
}

TEST(Profile, WriteRefusesNamesAndValuesThatWouldBreakTheLine)
{
    TempDir dir;
    const std::string file = dir.file("a.ini");
    write_file(file, "[g]\nk=1\n");
    EXPECT_FALSE(profile::write(file, "g", "k", "1\r\n[injected]"));
    EXPECT_FALSE(profile::write(file, "g]", "k", "1"));
    EXPECT_FALSE(profile::write(file, "g", "a=b", "1"));
    EXPECT_EQ(read_file(file), "[g]\nk=1\n");
}

TEST(Profile, ConcurrentWritersLoseNoKey)
{
    TempDir dir;
    const std::string file = dir.file("c.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                profile::write(file, "g" + std::to_string(t % 2), "k" + std::to_string(t * 100 + i), "v");
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(profile::read(file, "g" + std::to_string(t % 2), "k" + std::to_string(t * 100 + i)), "v");
    }
}

// Reading trims blanks and takes off one pair of enclosing quotation marks; the writer
// quotes such values, so both ways give back what was written.
TEST(Profile, ValuesReadBackExactlyAsWritten)
{
    TempDir dir;
    const std::string file = dir.file("v.ini");
    for (const std::string value : {" padded ", "\tlead", "trail ", "\"quoted\"", "'single'", "\"",
                                    "' '", "a \"b\" c", "\"\"", " ", ""}) {
        ASSERT_TRUE(profile::write(file, "g", "k", value)) << value;
        EXPECT_EQ(profile::read(file, "g", "k"), value);
        EXPECT_EQ(profile::Snapshot(file).read("g", "k"), value);
    }
    ASSERT_TRUE(profile::write(file, "g", "k", "plain value"));
    EXPECT_EQ(read_file(file), "[g]\r\nk=plain value\r\n");
}

TEST(Profile, SnapshotAnswersAsSingleReadsDo)
{
    TempDir dir;
    const std::string file = dir.file("a.ini");
    // A later group of the same name is not listed again, and the first group answers.
    write_file(file, std::string(kNoxLike) + "[SETTING]\r\nResolution=2\r\n");
    const profile::Snapshot snapshot(file);
    EXPECT_EQ(snapshot.section_names(), (std::vector<std::string>{"setting", "Other"}));
    for (const auto& [section, key] : std::vector<std::pair<const char*, const char*>>{
             {"setting", "Resolution"}, {"Setting", "RESOLUTION"}, {"other", "auto_CtrlF"},
             {"setting", "quoted"}, {"setting", "empty"}, {"setting", "missing"}, {"none", "x"}})
        EXPECT_EQ(snapshot.read(section, key), profile::read(file, section, key)) << section << key;
    EXPECT_TRUE(profile::Snapshot(dir.file("none.ini")).section_names().empty());
}

TEST(Profile, ThousandsOfSectionsAreListedAndLookedUp)
{
    TempDir dir;
    const std::string file = dir.file("many.ini");
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "[S" + std::to_string(i) + "]\npid=" + std::to_string(i) + "\n[s" +
                std::to_string(i) + "]\n";
    write_file(file, text);
    // How fast is a benchmark's question (tests/bench/profile_bench).
    const profile::Snapshot snapshot(file);
    ASSERT_EQ(snapshot.section_names().size(), 40000u);
    EXPECT_EQ(snapshot.section_names().back(), "S39999");
    for (const std::string& section : snapshot.section_names())
        EXPECT_EQ(snapshot.read(section, "pid"), section.substr(1));
#ifndef _WIN32
    EXPECT_EQ(profile::section_names(file).size(), 40000u);
#endif
}

#ifndef _WIN32
// Reads keep a file's parsed text while the file stays the same: a large file read many
// times is taken apart once.
TEST(Profile, ALargeFileReadManyTimesIsTakenApartOnce)
{
    TempDir dir;
    const std::string file = dir.file("large.ini");
    std::string text;
    for (int group = 0; group < 200; ++group) {
        text += "[Wexa(" + std::to_string(group) + ")]\r\n";
        for (int key = 0; key < 100; ++key)
            text += "k" + std::to_string(key) + "=" + std::to_string(group * key) + "\r\n";
    }
    write_file(file, text);
    const std::uint64_t before = profile::parse_count(file);
    for (int i = 0; i < 500; ++i) {
        const int group = i % 200;
        const int key = (i * 7) % 100;
        ASSERT_EQ(profile::read(file, "Wexa(" + std::to_string(group) + ")", "k" + std::to_string(key)),
                  std::to_string(group * key));
    }
    EXPECT_EQ(profile::section_names(file).size(), 200u);
    EXPECT_EQ(profile::parse_count(file) - before, 1u);
}

// Readers that come together after a change share one parse: memory does not grow with
// their number.
TEST(Profile, ReadersOfAChangedFileShareOneParse)
{
    TempDir dir;
    const std::string file = dir.file("shared.ini");
    std::string text = "[settings]\nk=1\n[filler]\n";
    for (int i = 0; text.size() < (8 << 20); ++i)
        text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    write_file(file, text);
    const std::uint64_t before = profile::parse_count(file);
    constexpr int kReaders = 6;
    std::atomic<int> ready{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&] {
            ++ready;
            while (ready < kReaders)
                std::this_thread::yield();
            EXPECT_EQ(profile::read(file, "settings", "k"), "1");
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(profile::parse_count(file) - before, 1u);
}

// What the program wrote itself its readers take as the writer left it, however soon after
// the write: no parse and no second look at the file. A write of what the file holds
// leaves the file as it is.
TEST(Profile, TheProgramsOwnWritesAreReadAsTheWriterLeftThem)
{
    TempDir dir;
    const std::string file = dir.file("own.ini");
    write_file(file, "[s]\nk=1\n[t]\nother=x\n");
    ASSERT_EQ(profile::read(file, "s", "k"), "1");
    ASSERT_TRUE(profile::write(file, "s", "k", "2"));
    const std::uint64_t parses = profile::parse_count(file);
    const std::uint64_t text_reads = profile::text_reads(file);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(profile::read(file, "s", "k"), "2");
        EXPECT_EQ(profile::read(file, "t", "other"), "x");
    }
    ASSERT_TRUE(profile::write(file, "s", "k", "3"));
    EXPECT_EQ(profile::read(file, "s", "k"), "3");
    EXPECT_EQ(profile::section_names(file), (std::vector<std::string>{"s", "t"}));
    EXPECT_EQ(profile::parse_count(file), parses);
    EXPECT_EQ(profile::text_reads(file), text_reads);

    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(profile::write(file, "S", "K", "3"));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// However soon after the last read a file changes, the next read sees the change.
TEST(Profile, EveryChangeOfTheFileIsSeenAtTheNextRead)
{
    TempDir dir;
    const std::string file = dir.file("c.ini");
    write_file(file, "[s]\nk=1\n");
    ASSERT_EQ(profile::read(file, "s", "k"), "1");
    // In place, same size, within the grain of the file system's time stamps.
    write_file(file, "[s]\nk=2\n");
    EXPECT_EQ(profile::read(file, "s", "k"), "2");
    // Replaced by another file.
    write_file(dir.file("next.ini"), "[s]\nk=3\n");
    ASSERT_EQ(std::rename(dir.file("next.ini").c_str(), file.c_str()), 0);
    EXPECT_EQ(profile::read(file, "s", "k"), "3");
    // Written through this layer.
    ASSERT_TRUE(profile::write(file, "s", "k", "4"));
    EXPECT_EQ(profile::read(file, "s", "k"), "4");
    EXPECT_EQ(profile::section_names(file), std::vector<std::string>{"s"});
    // A write of what the file holds leaves the file and its parsed text as they are.
    const std::string bytes = read_file(file);
    const std::uint64_t parses = profile::parse_count(file);
    ASSERT_TRUE(profile::write(file, "S", "K", "4"));
    EXPECT_EQ(read_file(file), bytes);
    EXPECT_EQ(profile::read(file, "s", "k"), "4");
    EXPECT_EQ(profile::parse_count(file), parses);
    // Gone.
    ASSERT_EQ(std::remove(file.c_str()), 0);
    EXPECT_EQ(profile::read(file, "s", "k"), std::nullopt);
    EXPECT_TRUE(profile::section_names(file).empty());
}
#endif
