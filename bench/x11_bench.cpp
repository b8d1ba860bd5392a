// One sampling step of the X11 backend (idle time, then the frontmost
// application) against a real Xvfb that this program starts itself.

#include "DesktopEntries.h"
#include "X11Activity.h"
#include "XTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace vintrel;

struct Session {
    xtest::XServer server;
    xcb_connection_t* control = nullptr;
    xcb_window_t editor = XCB_WINDOW_NONE, browser = XCB_WINDOW_NONE;
    fs::path data;

    Session() {
        if (!server.ok()) return;
        control = xcb_connect(server.display().c_str(), nullptr);
        xtest::WindowSpec spec;
        spec.gtkApplicationId = "org.example.Editor";
        spec.pid = 1;
        editor = xtest::createWindow(control, spec);
        spec = {};
        spec.wmInstance = "Navigator";
        spec.wmClass = "Firefox-esr";
        spec.pid = 2;
        browser = xtest::createWindow(control, spec);

        char dir[] = "/tmp/x11_bench.XXXXXX";
        data = mkdtemp(dir);
        fs::create_directories(data / "applications");
        // A typical number of installed applications.
        for (int i = 0; i < 150; ++i)
            std::ofstream(data / "applications" /
                          ("org.example.App" + std::to_string(i)).append(".desktop"))
                << "[Desktop Entry]\nType=Application\nName=App " << i << "\nIcon=app" << i << "\n";
        std::ofstream(data / "applications" / "org.example.Editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Editor\n";
        std::ofstream(data / "applications" / "web.desktop")
            << "[Desktop Entry]\nType=Application\nName=Web\nStartupWMClass=Firefox-esr\n";
    }
    ~Session() {
        if (control) xcb_disconnect(control);
        if (!data.empty()) fs::remove_all(data);
    }

    std::unique_ptr<platform::X11Activity> activity() {
        auto entries = std::make_shared<platform::DesktopEntries>(std::vector<fs::path>{data}, "C");
        return std::make_unique<platform::X11Activity>(server.display(), "org.vintrel.Vintrel",
                                                       entries);
    }
};

Session& session() {
    static Session s;
    return s;
}

void step(benchmark::State& state, platform::X11Activity& activity) {
    const double idle = activity.secondsSinceLastInput();
    const platform::FrontmostApp* app = activity.frontmostApplication();
    benchmark::DoNotOptimize(idle);
    benchmark::DoNotOptimize(app);
    if (!app || !app->bundle) state.SkipWithError("no frontmost application");
}

// The usual second: the same window is still in front.
void BM_StepUnchangedWindow(benchmark::State& state) {
    Session& s = session();
    if (!s.server.ok()) return state.SkipWithError("Xvfb did not start");
    xtest::setActiveWindow(s.control, s.editor);
    auto activity = s.activity();
    step(state, *activity);  // connects and reads the desktop entries
    for (auto _ : state) step(state, *activity);
}
BENCHMARK(BM_StepUnchangedWindow)->Unit(benchmark::kMicrosecond);

// Every second a different window: its properties are read and matched.
void BM_StepChangedWindow(benchmark::State& state) {
    Session& s = session();
    if (!s.server.ok()) return state.SkipWithError("Xvfb did not start");
    auto activity = s.activity();
    step(state, *activity);
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        xtest::setActiveWindow(s.control, (flip = !flip) ? s.browser : s.editor);
        state.ResumeTiming();
        step(state, *activity);
    }
}
BENCHMARK(BM_StepChangedWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
