// The adb runner against a bare spawn-and-wait of the same trivial program.
// Prints both times and their ratio (target: at most 1.2).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "device/command_runner.h"
#include "device/process_paths.h"
#include "test_support/fake_program.h"

extern char** environ;

namespace {

// Both benchmarks run this fixed count of iterations, and main looks their results up under names
// ending in "iterations:200", so changing the count means changing those keys too.
constexpr int kRuns = 200;
const char* const kTrivial = "/bin/true";

void BM_BareSpawn(benchmark::State& state)
{
    char* argv[] = {const_cast<char*>(kTrivial), nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, kTrivial, nullptr, nullptr, argv, environ) != 0)
            state.SkipWithError("spawn failed");
        int status;
        // Waiting inside the timed loop makes each iteration cover the child's whole run, and it
        // reaps the child so exited processes do not pile up over the runs.
        waitpid(pid, &status, 0);
    }
}

void BM_AdbRunner(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run_arguments(adb_program(), {}));
}

class Collect : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The map is keyed by the full run name, and the value is real time per iteration in the
        // registered unit, microseconds here.
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        // Passing the runs on keeps the usual console table alongside the collected times.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    // The "adb" that the runner starts is the trivial program itself.
    test_support::TempDir dir;
    // The symlink named adb points at /bin/true, and adb_dir is set before any benchmark runs, so
    // both benchmarks start the same program.
    std::filesystem::create_symlink(kTrivial, dir.file("adb"));
    adb_dir = dir.path() + "/";

    benchmark::RegisterBenchmark("bare_spawn", BM_BareSpawn)->Iterations(kRuns)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("adb_runner", BM_AdbRunner)->Iterations(kRuns)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // For a name that did not run, for example one left out by --benchmark_filter, operator[]
    // yields 0, and the printed ratio is then 0, inf or nan.
    const double bare = reporter.times["bare_spawn/iterations:200"];
    const double runner = reporter.times["adb_runner/iterations:200"];
    std::cout << "adb runner / bare spawn: " << runner / bare << std::endl;
    return 0;
}
