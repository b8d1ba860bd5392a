// One sampling step on Wayland (idle time, then the frontmost application)
// with nothing changed, against a headless sway that this program starts:
// the sway IPC source and the foreign-toplevel source, each with idle
// notifications. Both answer from what events left in memory.

#include "DesktopEntries.h"
#include "SwayActivity.h"
#include "WaylandIdle.h"
#include "WaylandTestSupport.h"
#include "WlrToplevels.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vintrel;

// Both benchmarks share one session holding the compositor, a window and the desktop entries. Each
// passes its own source to stepUnchanged, which waits until that source reports an application in
// front and only then times the two queries. The session's window doubles as the success flag: it
// stays null when sway is not running, and the benchmarks then skip.
struct Session {
    wltest::Sway sway;
    // Declared after sway, so it is destroyed first, while the compositor object still exists.
    std::unique_ptr<wltest::Child> window;
    QTemporaryDir data;
    std::shared_ptr<platform::DesktopEntries> entries;

    Session() {
        if (!sway.running()) return;
        wltest::writeDesktopEntry(data.path(), "org.example.Editor", "Editor", "编辑器");
        entries = std::make_shared<platform::DesktopEntries>(
            std::vector<std::filesystem::path>{data.path().toStdString()}, "zh_CN.UTF-8");
        window = wltest::showWindow("org.example.Editor", sway.clientEnv());
    }
};

Session& session() {
    // Built on the first call, which comes from a running benchmark, so main has already made the
    // QCoreApplication; later runs reuse it.
    static Session s;
    return s;
}

template <typename Source>
void stepUnchanged(benchmark::State& state, std::unique_ptr<Source> source) {
    Session& s = session();
    platform::WaylandIdle idle(s.sway.waylandDisplay());
    // Both must hold before timing starts, or the loop could measure a source that has no answer
    // yet.
    if (!wltest::waitFor(
            [&] { return idle.isWatching() && source->frontmostApplication() != nullptr; }))
        return state.SkipWithError("nothing in front");
    for (auto _ : state) {
        double seconds = idle.secondsSinceLastInput();
        const platform::FrontmostApp* app = source->frontmostApplication();
        // Nothing reads the two results, so without these calls the compiler could drop work from
        // the timed loop.
        benchmark::DoNotOptimize(seconds);
        benchmark::DoNotOptimize(app);
    }
}

void BM_SwayIpcStepUnchanged(benchmark::State& state) {
    Session& s = session();
    if (!s.window) return state.SkipWithError("sway or its window did not start");
    stepUnchanged(
        state, std::make_unique<platform::SwayActivity>(QString::fromStdString(s.sway.ipcSocket()),
                                                        "org.vintrel.Vintrel", s.entries));
}
BENCHMARK(BM_SwayIpcStepUnchanged);

void BM_ForeignToplevelStepUnchanged(benchmark::State& state) {
    Session& s = session();
    if (!s.window) return state.SkipWithError("sway or its window did not start");
    stepUnchanged(state, std::make_unique<platform::WlrToplevels>(
                             s.sway.waylandDisplay(), "org.vintrel.Vintrel", s.entries));
}
BENCHMARK(BM_ForeignToplevelStepUnchanged);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
