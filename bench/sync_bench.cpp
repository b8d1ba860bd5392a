// All computers in one total: five computers (this one and four in the sync
// folder), each with a year of day files. The reading of the other
// computers' folders after a change, and the popover's refresh over all of
// them after each sampling step.
#include "DayCodec.h"
#include "FakePlatform.h"
#include "StatsModel.h"
#include "SyncFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vintrel {
namespace {

constexpr int kOthers = 4;
constexpr int kDaysOfFiles = 365;

const QDateTime kNow{QDate(2024, 12, 31), QTime(12, 0), QTimeZone::utc()};

DayRecord dayOf(const QDate& date, int apps, int salt) {
    DayRecord day{date.toString(Qt::ISODate).toStdString(), {}};
    for (int app = 0; app < apps; ++app) {
        const int64_t seconds = (app * 7919 + date.dayOfYear() * 104729 + salt) % 7200 + 1;
        AppEntry entry{"Application " + std::to_string(app), seconds,
                       std::vector<int64_t>(kHoursPerDay, 0)};
        entry.hours[size_t(app % kHoursPerDay)] = seconds;
        day.apps.emplace("org.example.App" + std::to_string(app), std::move(entry));
    }
    return day;
}

// A sync folder with four other computers, each with a year of day files of
// `apps` applications a day.
struct SyncFolder {
    QTemporaryDir dir;
    explicit SyncFolder(int apps) {
        for (int d = 0; d < kOthers; ++d) {
            const QString folder = dir.path() + "/" + QString(32, QChar('a' + d));
            QDir().mkpath(folder);
            QFile name(folder + "/device.json");
            if (name.open(QIODevice::WriteOnly)) name.write(R"({"name":"PC"})");
            for (int i = 0; i < kDaysOfFiles; ++i) {
                const QDate date = kNow.date().addDays(-i);
                QFile file(folder + "/" + date.toString(Qt::ISODate) + ".json");
                if (file.open(QIODevice::WriteOnly))
                    file.write(QByteArray::fromStdString(encodeDay(dayOf(date, apps, d))));
            }
        }
    }
    QString today(int device) const {
        return dir.path() + "/" + QString(32, QChar('a' + device)) + "/" +
               kNow.date().toString(Qt::ISODate) + ".json";
    }
};

std::vector<std::string> weekKeys() {
    std::vector<std::string> keys;
    for (int i = 6; i >= 0; --i)
        keys.push_back(kNow.date().addDays(-i).toString(Qt::ISODate).toStdString());
    return keys;
}

// After a sync tool wrote today's file of each other computer: what a file
// watcher's event costs.
void BM_ReadOtherComputersAfterAChange(benchmark::State& state) {
    SyncFolder sync(int(state.range(0)));
    sync::OtherDevices others(sync.dir.path(), std::string(32, '0'), nullptr);
    const std::vector<std::string> keys = weekKeys();
    others.reload(keys);
    int salt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++salt;
        for (int d = 0; d < kOthers; ++d) {
            QFile file(sync.today(d));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray::fromStdString(
                    encodeDay(dayOf(kNow.date(), int(state.range(0)), salt))));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(others.reload(keys));
    }
    size_t records = 0;
    for (const sync::Device& device : others.devices()) records += device.days.size();
    state.counters["day_records_held"] = double(records);
}
BENCHMARK(BM_ReadOtherComputersAfterAChange)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

// This computer's week in the store and the four others' weeks, summed.
struct AllComputers {
    QDateTime now = kNow;
    Clock clock = [this] { return now; };
    SyncFolder sync;
    sync::OtherDevices others;
    Tracker tracker;
    platform::FakeLoginItem login;
    platform::FakeUrlOpener opener;
    std::unique_ptr<StatsModel> model;

    explicit AllComputers(int apps)
        : sync(apps),
          others(sync.dir.path(), std::string(32, '0'), nullptr),
          tracker(std::make_unique<Store>(false, std::nullopt, clock),
                  {nullptr, nullptr, std::make_shared<platform::FakeIcons>()}, std::nullopt,
                  clock) {
        for (int day = 6; day >= 0; --day) {
            now = kNow.addDays(-day);
            for (const auto& [id, entry] : dayOf(now.date(), apps, 7).apps)
                tracker.store().add(std::string(id), entry.name, entry.seconds, 12);
        }
        now = kNow;
        others.reload(weekKeys());
        model = std::make_unique<StatsModel>(tracker, login, opener);
        model->setOtherDevices(&others);
        model->setAllDevices(true);
    }
};

// The usual second, over all five computers.
void BM_AllComputersRefreshAfterOneSecond(benchmark::State& state) {
    AllComputers all(int(state.range(0)));
    for (auto _ : state) {
        all.tracker.store().add("org.example.App17", "Application 17", 1, 12);
        all.model->refresh();
        benchmark::DoNotOptimize(all.model->week().data());
    }
    state.counters["week_rows"] = double(all.model->week().size());
}
BENCHMARK(BM_AllComputersRefreshAfterOneSecond)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

// A second that counts nothing (idle, paused), over all five computers.
void BM_AllComputersRefreshNothingChanged(benchmark::State& state) {
    AllComputers all(int(state.range(0)));
    for (auto _ : state) {
        all.model->refresh();
        benchmark::DoNotOptimize(all.model->week().data());
    }
}
BENCHMARK(BM_AllComputersRefreshNothingChanged)->Arg(300)->Unit(benchmark::kMicrosecond);

// A change of the other computers' files, or a new day: everything from the
// records of all five computers.
void BM_AllComputersFullComputation(benchmark::State& state) {
    AllComputers all(int(state.range(0)));
    bool flip = false;
    for (auto _ : state) {
        all.now = (flip = !flip) ? kNow.addDays(-1) : kNow;
        all.model->refresh();
        benchmark::DoNotOptimize(all.model->week().data());
    }
}
BENCHMARK(BM_AllComputersFullComputation)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vintrel

BENCHMARK_MAIN();
