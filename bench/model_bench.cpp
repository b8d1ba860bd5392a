// The popover's model over a week of many applications: the refresh after
// each sampling step (one second of one application), and the full
// computation at start and at midnight.
#include "FakePlatform.h"
#include "StatsModel.h"

#include <benchmark/benchmark.h>

namespace vintrel {
namespace {

// A store with `apps` applications on each of eight days, and a model over it.
struct Week {
    QDateTime now{QDate(2024, 3, 8), QTime(12, 0), QTimeZone::utc()};
    Clock clock = [this] { return now; };
    Tracker tracker;
    platform::FakeLoginItem login;
    platform::FakeUrlOpener opener;
    std::unique_ptr<StatsModel> model;

    explicit Week(int apps)
        : tracker(std::make_unique<Store>(false, std::nullopt, clock),
                  {nullptr, nullptr, std::make_shared<platform::FakeIcons>()}, std::nullopt,
                  clock) {
        const QDateTime today = now;
        for (int day = 7; day >= 0; --day) {
            now = today.addDays(-day);
            for (int app = 0; app < apps; ++app) {
                // Spread-out totals with some ties, as real weeks have.
                const int64_t seconds = (app * 7919 + day * 104729) % 36000 / 3;
                tracker.store().add("org.example.App" + std::to_string(app),
                                    "Application " + std::to_string(app), seconds, app % 24);
            }
        }
        now = today;
        model = std::make_unique<StatsModel>(tracker, login, opener);
    }
};

// The usual second: the application in front gets one more second.
void BM_RefreshAfterOneSecond(benchmark::State& state) {
    Week week(static_cast<int>(state.range(0)));
    const std::string front = "org.example.App17";
    for (auto _ : state) {
        week.tracker.store().add(front, "Application 17", 1, 12);
        week.model->refresh();
        benchmark::DoNotOptimize(week.model->week().data());
    }
    state.counters["week_rows"] = double(week.model->week().size());
}
BENCHMARK(BM_RefreshAfterOneSecond)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// A second that counts nothing (idle, paused).
void BM_RefreshNothingChanged(benchmark::State& state) {
    Week week(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        week.model->refresh();
        benchmark::DoNotOptimize(week.model->week().data());
    }
}
BENCHMARK(BM_RefreshNothingChanged)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Start and midnight: every list from the records. The clock moves between
// two days, each with seven days of records behind it. Several sizes, to see
// the cost grow with the records (once they no longer fit in the cache).
void BM_FullComputation(benchmark::State& state) {
    Week week(static_cast<int>(state.range(0)));
    const QDateTime today = week.now, yesterday = week.now.addDays(-1);
    bool flip = false;
    for (auto _ : state) {
        week.now = (flip = !flip) ? yesterday : today;
        week.model->refresh();
        benchmark::DoNotOptimize(week.model->week().data());
    }
    state.counters["week_rows"] = double(week.model->week().size());
}
BENCHMARK(BM_FullComputation)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vintrel

BENCHMARK_MAIN();
