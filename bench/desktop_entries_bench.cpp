// Building the index of installed applications: done on the first lookup and
// again after a miss once a folder changed, so it costs one pause, not a tick.
#include "DesktopEntries.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>

namespace vintrel::platform {
namespace {

namespace fs = std::filesystem;

void buildIndex(benchmark::State& state, const fs::path& dataDir) {
    size_t found = 0;
    for (auto _ : state) {
        DesktopEntries entries({dataDir}, "zh_CN.UTF-8");
        found = entries.byId("no.such.application") == nullptr;
        benchmark::DoNotOptimize(found);
    }
}

// This machine's system folder as it is.
void BM_BuildIndexSystem(benchmark::State& state) {
    buildIndex(state, "/usr/share");
}
BENCHMARK(BM_BuildIndexSystem)->Unit(benchmark::kMicrosecond);

// The system folder's entries copied into `state.range(0)` subfolders, for a
// desktop with many more applications than this machine has.
void BM_BuildIndexCopies(benchmark::State& state) {
    QTemporaryDir tmp;
    const fs::path dataDir = tmp.path().toStdString();
    for (int i = 0; i < state.range(0); ++i) {
        const fs::path folder = dataDir / "applications" / ("vendor" + std::to_string(i));
        fs::create_directories(folder);
        for (const auto& file : fs::directory_iterator("/usr/share/applications")) {
            if (file.path().extension() == ".desktop")
                fs::copy_file(file.path(), folder / file.path().filename());
        }
    }
    buildIndex(state, dataDir);
    state.counters["entries"] = static_cast<double>(
        std::distance(fs::recursive_directory_iterator(dataDir / "applications"),
                      fs::recursive_directory_iterator()) -
        state.range(0));
}
BENCHMARK(BM_BuildIndexCopies)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vintrel::platform

BENCHMARK_MAIN();
