// Settings files as they are found: reading one should grow with the file, not with its
// square, whatever its lines are.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/profile.h"
#include "test_support/fake_program.h"

namespace {

void BM_SnapshotListsAndLooksUpEverySection(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    test_support::TempDir dir;
    const std::string file = dir.file("many.ini");
    std::string text;
    for (int i = 0; i < sections; ++i)
        text += "[S" + std::to_string(i) + "]\npid=" + std::to_string(i) + "\n";
    test_support::write_file(file, text);
    for (auto _ : state) {
        const platform::profile::Snapshot snapshot(file);
        for (const std::string& section : snapshot.section_names())
            benchmark::DoNotOptimize(snapshot.read(section, "pid"));
    }
    state.SetComplexityN(sections);
}
BENCHMARK(BM_SnapshotListsAndLooksUpEverySection)->Range(1000, 64000)->Complexity();

// Kinds of line a settings file fills up with.
enum Shape { BlankLines, BlankCrlfLines, BracketLines, KeyLines };

std::string filler_line(Shape shape, int n)
{
    switch (shape) {
    case BlankLines:
        return "\n";
    case BlankCrlfLines:
        return "\r\n";
    case BracketLines:
        return "[note " + std::to_string(n) + "\n";
    case KeyLines:
        break;
    }
    return "key" + std::to_string(n) + "=value " + std::to_string(n) + "\r\n";
}

// Three settings, then the filler up to the size asked for (in KiB); one read of a key, as
// the first read of a settings file after each change of it.
void BM_FirstReadOfAFilledFile(benchmark::State& state)
{
    const auto shape = static_cast<Shape>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1)) * 1024;
    test_support::TempDir dir;
    const std::string file = dir.file("settings.ini");
    std::string text = "[settings]\nEmulator=NoxPlayer\ntimetostop=2\nnumberWindowsInColumn=4\n";
    for (int n = 0; text.size() < size; ++n)
        text += filler_line(shape, n);
    test_support::write_file(file, text);
    for (auto _ : state) {
        const platform::profile::Snapshot snapshot(file);
        benchmark::DoNotOptimize(snapshot.read("settings", "timetostop"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    static const char* const names[] = {"blank lines", "blank CRLF lines", "'[' lines",
                                        "key=value lines"};
    state.SetLabel(names[shape]);
}
BENCHMARK(BM_FirstReadOfAFilledFile)
    ->ArgsProduct({{BlankLines, BlankCrlfLines, BracketLines, KeyLines}, {512, 1024, 2048}})
    ->Unit(benchmark::kMillisecond);
// A settings file grown as large as one seen in use.
BENCHMARK(BM_FirstReadOfAFilledFile)
    ->ArgsProduct({{BlankCrlfLines, KeyLines}, {51200}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
