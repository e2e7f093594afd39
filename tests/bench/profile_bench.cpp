// Settings files with thousands of sections: taking one apart, and listing and looking up
// every section, should grow with the file, not with its square.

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

}  // namespace

BENCHMARK_MAIN();
