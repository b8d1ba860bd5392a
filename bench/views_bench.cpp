// The popover content: the rebuild that follows each once-a-second refresh,
// and a still image of it at scale 2. Runs on Qt's offscreen platform.
#include "FakePlatform.h"
#include "ShotImage.h"
#include "StatsRoot.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace vintrel {
namespace {

// Seven days of 200 applications, one of them in front and counting.
struct Scene {
    QDateTime now{QDate(2024, 3, 1), QTime(12, 0)};
    Clock clock = [this] { return now; };
    Tracker tracker{std::make_unique<Store>(false, std::nullopt, clock),
                    {nullptr, nullptr, std::make_shared<platform::FakeIcons>()},
                    std::nullopt,
                    clock};
    platform::FakeLoginItem login;
    platform::FakeUrlOpener opener;
    std::unique_ptr<StatsModel> model;

    Scene() {
        for (int day = 0; day < 7; ++day) {
            for (int app = 0; app < 200; ++app) {
                tracker.store().add("org.example.App" + std::to_string(app),
                                    "Application " + std::to_string(app), 10 + app * 7,
                                    9 + app % 12);
            }
            if (day < 6) now = now.addDays(1);
        }
        model = std::make_unique<StatsModel>(tracker, login, opener);
    }
    void countOneSecond() { tracker.store().add("org.example.App199", "Application 199", 1, 12); }
};

// One second counted, the model refreshed, the shown popover brought up to date.
void BM_RefreshThenRebuild(benchmark::State& state) {
    Scene scene;
    StatsRoot root(*scene.model, false, &scene.opener);
    for (auto _ : state) {
        scene.countOneSecond();
        scene.model->refresh();
        root.rebuild();
    }
}
BENCHMARK(BM_RefreshThenRebuild)->Unit(benchmark::kMicrosecond);

// The same without the rebuild, to read the rebuild's own share.
void BM_RefreshOnly(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.countOneSecond();
        scene.model->refresh();
    }
}
BENCHMARK(BM_RefreshOnly)->Unit(benchmark::kMicrosecond);

// A fresh shot-mode root rendered at scale 2 into a clipped 680-wide image.
void BM_BuildAndRenderShot(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        StatsRoot root(*scene.model, true);
        const QImage image = renderShotImage(root);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BuildAndRenderShot)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
