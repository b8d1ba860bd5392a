// vintrel-report over a year of day files with 200 applications each: read,
// decode and merge, and the whole run with its JSON output.
#include "DayCodec.h"
#include "Report.h"
#include "Summary.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <sstream>

namespace vintrel::report {
namespace {

// Both benchmarks read one shared folder of generated day files and differ in how far they go: one
// stops at the merged summary, the other runs the whole report into memory. Each fetches the
// folder before its timing loop, so writing the files is never timed. The constants set what is
// generated and also what the summary is checked against.
constexpr int kApps = 200;
constexpr int kDays = 365;
const QDate kLast(2024, 12, 31);

// The folder is made once for all benchmarks of this program.
const QTemporaryDir& yearFolder() {
    static QTemporaryDir dir = [] {
        QTemporaryDir tmp;
        // Counts back from 364 to 0, so the files run from 2024-01-02 to 2024-12-31: 2024 is a
        // leap year, and 1 January gets no file.
        for (int back = kDays - 1; back >= 0; --back) {
            const QDate day = kLast.addDays(-back);
            const std::string key = day.toString(Qt::ISODate).toStdString();
            DayRecord record{key, {}};
            for (int i = 0; i < kApps; ++i) {
                AppEntry entry;
                entry.name = "Application 应用 " + std::to_string(i);
                // The remainder keeps an hour below 3600 seconds: application 199 at hour 23 gives
                // 9686, stored as 2486.
                for (int h = 0; h < kHoursPerDay; ++h) entry.hours[h] = (i * 37 + h * 101) % 3600;
                for (int64_t s : entry.hours) entry.seconds += s;
                record.apps.emplace("org.example.application" + std::to_string(i),
                                    std::move(entry));
            }
            QFile file(tmp.filePath(QString::fromStdString(key) + ".json"));
            if (!file.open(QIODevice::WriteOnly)) std::abort();
            const std::string text = encodeDay(record);
            file.write(text.data(), qint64(text.size()));
        }
        return tmp;
    }();
    return dir;
}

DayFormatter formatter() {
    // A clock fixed at the last day keeps results independent of the date of the run.
    return DayFormatter(QTimeZone::utc(),
                        [] { return QDateTime(kLast, QTime(12, 0), QTimeZone::utc()); });
}

void BM_SummariseYear(benchmark::State& state) {
    const std::filesystem::path dir = yearFolder().path().toStdString();
    const DayFormatter days = formatter();
    for (auto _ : state) {
        Summary summary = summarise(dir, kLast.addDays(-(kDays - 1)), kLast, days, false, nullptr);
        // The same 200 ids recur daily, so merging must leave 200 applications, not 73,000.
        if (summary.days.size() != kDays || summary.apps.size() != kApps) std::abort();
        benchmark::DoNotOptimize(summary.total);
    }
}
BENCHMARK(BM_SummariseYear)->Unit(benchmark::kMillisecond);

void BM_ReportYearJson(benchmark::State& state) {
    const std::filesystem::path dir = yearFolder().path().toStdString();
    const DayFormatter days = formatter();
    const std::vector<std::string> arguments = {"--from", "2024-01-01", "--json", "--hours"};
    for (auto _ : state) {
        // Fresh streams each round, or the output would pile up.
        std::ostringstream out, err;
        if (runReport(arguments, ReportEnvironment{dir, days}, out, err) != kOk) std::abort();
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_ReportYearJson)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vintrel::report

BENCHMARK_MAIN();
