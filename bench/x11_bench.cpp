// The X11 backend against a real Xvfb that this program starts itself: one
// sampling step's questions (answered from memory), and a focus change from
// the server's event to the new answer.

#include "DesktopEntries.h"
#include "X11Activity.h"
#include "XTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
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
                                                       entries, std::chrono::minutes(5));
    }
};

Session& session() {
    static Session s;
    return s;
}

void step(benchmark::State& state, platform::X11Activity& activity) {
    double idle = activity.secondsSinceLastInput();
    const platform::FrontmostApp* app = activity.frontmostApplication();
    benchmark::DoNotOptimize(idle);
    benchmark::DoNotOptimize(app);
    if (!app || !app->bundle) state.SkipWithError("no frontmost application");
}

// Runs the event loop until the answer is `bundle`; false after 5 s.
bool waitFor(platform::X11Activity& activity, const std::string& bundle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const platform::FrontmostApp* app = activity.frontmostApplication();
        if (app && app->bundle == bundle) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return false;
}

// The usual second: the same window is still in front.
void BM_StepUnchangedWindow(benchmark::State& state) {
    Session& s = session();
    if (!s.server.ok()) return state.SkipWithError("Xvfb did not start");
    xtest::setActiveWindow(s.control, s.editor);
    auto activity = s.activity();
    if (!waitFor(*activity, "org.example.Editor")) return state.SkipWithError("no editor");
    for (auto _ : state) step(state, *activity);
}
BENCHMARK(BM_StepUnchangedWindow)->Unit(benchmark::kNanosecond);

// Another window comes in front: from the announcement on the root to the
// new answer (the event, the window's properties, matching the entry).
void BM_FocusChange(benchmark::State& state) {
    Session& s = session();
    if (!s.server.ok()) return state.SkipWithError("Xvfb did not start");
    auto activity = s.activity();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        xtest::setActiveWindow(s.control, flip ? s.browser : s.editor);
        if (!waitFor(*activity, flip ? "web" : "org.example.Editor"))
            return state.SkipWithError("the answer did not follow");
    }
}
BENCHMARK(BM_FocusChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
