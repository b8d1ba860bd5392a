// The day store's hot and warm paths: one add per second, the day codec, and
// the flush that runs every 60 seconds.
#include "DayCodec.h"
#include "Store.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <string>

namespace vintrel {
namespace {

constexpr int kApps = 200;

QDateTime noon(QDate day) {
    return QDateTime(day, QTime(12, 0), QTimeZone::systemTimeZone());
}

std::string bundleOf(int i) {
    return "org.example.application" + std::to_string(i);
}

DayRecord fullDay(const std::string& key) {
    DayRecord day{key, {}};
    for (int i = 0; i < kApps; ++i) {
        AppEntry entry;
        entry.name = "Application 应用 " + std::to_string(i);
        for (int h = 0; h < kHoursPerDay; ++h) entry.hours[h] = (i * 37 + h * 101) % 3600;
        for (int64_t s : entry.hours) entry.seconds += s;
        day.apps.emplace(bundleOf(i), std::move(entry));
    }
    return day;
}

// The sampler's call: one second for the frontmost of many applications.
void BM_Add(benchmark::State& state) {
    const QDateTime now = noon(QDate(2024, 3, 7));
    Store store(false, std::nullopt, [now] { return now; });
    std::vector<std::string> bundles;
    for (int i = 0; i < kApps; ++i) bundles.push_back(bundleOf(i));
    for (const auto& b : bundles) store.add(b, "Application", 1, 12);
    size_t i = 0;
    for (auto _ : state) {
        store.add(bundles[i], "Application", 1, 12);
        i = (i + 1) % bundles.size();
    }
}
BENCHMARK(BM_Add);

// The sampler's other per-second step: the local hour, in a zone Qt names (0)
// and through the C library for a zone it cannot name (1).
void BM_Hour(benchmark::State& state) {
    const QTimeZone zone = state.range(0) ? QTimeZone() : QTimeZone::systemTimeZone();
    const QDateTime now = noon(QDate(2024, 3, 7));
    const DayFormatter formatter(zone, [now] { return now; });
    for (auto _ : state) benchmark::DoNotOptimize(formatter.hour(now));
}
BENCHMARK(BM_Hour)->Arg(0)->Arg(1);

void BM_EncodeDecodeDay(benchmark::State& state) {
    const DayRecord day = fullDay("2024-03-07");
    for (auto _ : state) {
        const std::string text = encodeDay(day);
        auto back = decodeDay(text);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_EncodeDecodeDay)->Unit(benchmark::kMicrosecond);

void BM_EncodeDay(benchmark::State& state) {
    const DayRecord day = fullDay("2024-03-07");
    for (auto _ : state) benchmark::DoNotOptimize(encodeDay(day));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(encodeDay(day).size()));
}
BENCHMARK(BM_EncodeDay)->Unit(benchmark::kMicrosecond);

void BM_DecodeDay(benchmark::State& state) {
    const std::string text = encodeDay(fullDay("2024-03-07"));
    for (auto _ : state) benchmark::DoNotOptimize(decodeDay(text));
}
BENCHMARK(BM_DecodeDay)->Unit(benchmark::kMicrosecond);

// The same with one reader for all, as when many files are read.
void BM_ReadDay(benchmark::State& state) {
    const std::string text = encodeDay(fullDay("2024-03-07"));
    DayReader reader;
    for (auto _ : state) benchmark::DoNotOptimize(reader.read(text));
}
BENCHMARK(BM_ReadDay)->Unit(benchmark::kMicrosecond);

// Seven days of 200 applications each, written to a temporary folder.
void BM_FlushWeek(benchmark::State& state) {
    QTemporaryDir tmp;
    const QDate today(2024, 3, 7);
    auto now = std::make_shared<QDateTime>();
    Store store(true, tmp.path(), [now] { return *now; });
    for (int back = 6; back >= 0; --back) {
        *now = noon(today.addDays(-back));
        for (int i = 0; i < kApps; ++i) store.add(bundleOf(i), "Application 应用", 3600, i % 24);
    }
    for (auto _ : state) {
        store.add(bundleOf(0), "Application 应用", 1, 12);  // make it dirty
        store.flush();
    }
}
BENCHMARK(BM_FlushWeek)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vintrel

BENCHMARK_MAIN();
