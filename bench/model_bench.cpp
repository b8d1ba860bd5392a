// refresh() over seven days of 200 applications each: what the popover's model
// does once a second.
#include "FakePlatform.h"
#include "StatsModel.h"

#include <benchmark/benchmark.h>

namespace vintrel {
namespace {

void BM_RefreshSevenDaysOf200Apps(benchmark::State& state) {
    QDateTime now(QDate(2024, 3, 1), QTime(12, 0));
    Clock clock = [&now] { return now; };
    Tracker tracker(std::make_unique<Store>(false, std::nullopt, clock),
                    {nullptr, nullptr, std::make_shared<platform::FakeIcons>()}, std::nullopt,
                    clock);
    for (int day = 0; day < 7; ++day) {
        for (int app = 0; app < 200; ++app) {
            const std::string bundle = "org.example.App" + std::to_string(app);
            for (int hour = 0; hour < 24; hour += 3) {
                tracker.store().add(bundle, "Application " + std::to_string(app), 10 + app, hour);
            }
        }
        if (day < 6) now = now.addDays(1);
    }
    platform::FakeLoginItem login;
    platform::FakeUrlOpener opener;
    StatsModel model(tracker, login, opener);
    for (auto _ : state) {
        model.refresh();
        benchmark::DoNotOptimize(model.week().data());
    }
    state.counters["week_rows"] = double(model.week().size());
}
BENCHMARK(BM_RefreshSevenDaysOf200Apps)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vintrel

BENCHMARK_MAIN();
