// The model keeps its lists up to date from what changed; this drives it
// through random sequences of use and compares every published value with a
// computation from the store's records, written here as plainly as possible.

#include "DayCodec.h"
#include "FakePlatform.h"
#include "StatsModel.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <random>

namespace vintrel {
namespace {

using platform::FakeActivity;
using platform::FakeIcons;
using platform::FakeLoginItem;
using platform::FakeUrlOpener;
using platform::FrontmostApp;

// One line of a list as the tests compare it. The defaulted equality covers every field, so a
// stale name or a missing icon fails a test just as wrong seconds do.
struct Row {
    std::string id;
    std::string name;
    int64_t seconds;
    bool icon;
    bool operator==(const Row&) const = default;
};

// Everything compared after a refresh, in one value. Both the model's answers and the plain
// computation are brought into this form, so a single equality check covers them all.
struct Published {
    std::vector<Row> today, week;
    StatsModel::HourBars hourBars{};
    int64_t todayTotal = 0;
    bool paused = false;
    bool operator==(const Published&) const = default;
};

// GoogleTest prints both sides with this when they differ. Names are cut to 12 bytes to keep the
// 300-letter one readable, so two rows that print alike may still differ further on in the name.
std::ostream& operator<<(std::ostream& out, const Published& p) {
    const auto list = [&](const char* what, const std::vector<Row>& rows) {
        out << what << ":";
        for (const Row& r : rows)
            out << " " << r.id << "/" << r.name.substr(0, 12) << "=" << r.seconds
                << (r.icon ? "+icon" : "");
        out << "\n";
    };
    list("today", p.today);
    list("week", p.week);
    out << "bars:";
    for (int64_t b : p.hourBars) out << " " << b;
    return out << "\ntotal " << p.todayTotal << " paused " << p.paused << "\n";
}

// Sums are kept in 128 bits and cut to 64 only once, at the end, so a passing overflow cannot
// distort them. Four entries of INT64_MAX / 3, for example, add up to more than INT64_MAX and come
// out as INT64_MAX.
int64_t clamp128(__int128 v) {
    return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : static_cast<int64_t>(v);
}

// Most seconds first; equal seconds keep the order they were listed in.
void sortRows(std::vector<Row>& rows) {
    // The rows arrive from a map, in the order of their identifiers, and a stable sort keeps that
    // order among equals: with 5 seconds each, "a" stays ahead of "org.a.One". A plain sort could
    // swap them and fail the comparison at random.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.seconds > b.seconds; });
}

// The published values computed from nothing but the store's records and,
// when given, the other computers' records: the first record listing an
// application (this computer's, then the others' in order, oldest day first)
// gives its name.
Published fromScratch(const Store& store, bool paused, const FakeIcons& icons,
                      const sync::OtherDevices* others = nullptr) {
    Published p;
    p.paused = paused;
    const DayFormatter& formatter = store.dayFormatter();
    // The records of one day, this computer's first. That order decides whose name is shown, and a
    // computer without a record for the day is left out. The pointers lead into the store and the
    // devices, so neither may change while they are in use.
    const auto recordsOf = [&](const std::string& key) {
        std::vector<const DayRecord*> records;
        if (const DayRecord* day = store.find(key)) records.push_back(day);
        if (others) {
            for (const sync::Device& device : others->devices()) {
                const auto it = device.days.find(key);
                if (it != device.days.end()) records.push_back(&it->second);
            }
        }
        return records;
    };
    std::array<__int128, kHoursPerDay> bars{};
    __int128 total = 0;
    std::map<std::string, std::pair<std::string, __int128>> today;  // identifiers in order
    for (const DayRecord* day : recordsOf(formatter.key(formatter.now()))) {
        for (const auto& [id, entry] : day->apps) {
            // The list of hours in a record need not have exactly kHoursPerDay entries, so the
            // loop stops at the shorter of the two.
            for (size_t h = 0; h < entry.hours.size() && h < bars.size(); ++h)
                bars[h] += entry.hours[h];
            total += entry.seconds;
            // Does nothing when the identifier is already there, which is how the first name
            // stays. The seconds are added separately below, for new and known identifiers alike.
            auto [it, added] = today.try_emplace(std::string(id), entry.name, 0);
            it->second.second += entry.seconds;
        }
    }
    for (const auto& [bundle, value] : today)
        p.today.push_back(
            {bundle, value.first, clamp128(value.second), icons.installed.contains(bundle)});
    sortRows(p.today);
    for (size_t h = 0; h < bars.size(); ++h) p.hourBars[h] = clamp128(bars[h]);
    p.todayTotal = clamp128(total);

    std::map<std::string, std::pair<std::string, __int128>> merged;  // identifiers in order
    // Days are the outer loop and computers the inner one, so a name from an earlier key wins over
    // one from a later key, even when the later one is this computer's.
    for (const std::string& key : Store::recentDayKeys(Store::kRecentDays, formatter)) {
        for (const DayRecord* day : recordsOf(key)) {
            for (const auto& [bundle, entry] : day->apps) {
                auto [it, added] = merged.try_emplace(std::string(bundle), entry.name, 0);
                it->second.second += entry.seconds;
            }
        }
    }
    for (const auto& [bundle, value] : merged)
        p.week.push_back(
            {bundle, value.first, clamp128(value.second), icons.installed.contains(bundle)});
    sortRows(p.week);
    return p;
}

// Copies what the model shows through its public getters, without refreshing it. Of an icon only
// its presence is kept, to match the test for an installed one in fromScratch.
Published published(const StatsModel& model) {
    Published p;
    const auto rows = [](const std::vector<AppStat>& list) {
        std::vector<Row> out;
        for (const AppStat& s : list)
            out.push_back({s.id, s.name.toStdString(), s.seconds, s.icon.has_value()});
        return out;
    };
    p.today = rows(model.today());
    p.week = rows(model.week());
    p.hourBars = model.hourBars();
    p.todayTotal = model.todayTotal();
    p.paused = model.paused();
    return p;
}

// One simulated computer with its own data folder and a clock set by hand. The clock captures this
// object's address, so a Session must stay where it was created. The model is declared after the
// tracker it is built on, and so is destroyed before it.
struct Session {
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2024, 3, 7), QTime(9, 0), QTimeZone::utc());
    std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>();
    std::shared_ptr<FakeIcons> icons = std::make_shared<FakeIcons>();
    FakeLoginItem login;
    FakeUrlOpener opener;
    std::unique_ptr<Tracker> tracker;
    std::unique_ptr<StatsModel> model;

    // A new process: the store loads the week's day files.
    void restart() {
        // What is still only in memory has to reach the day files before the old store goes, or
        // the new one would load less than was recorded.
        if (tracker) tracker->store().flush();
        // The model was built on the old tracker, so it goes before the assignment below destroys
        // that tracker.
        model.reset();
        // Reads the member at each call, so a test moves time for the store and the tracker alike
        // by assigning to it.
        Clock clock = [this] { return now; };
        tracker = std::make_unique<Tracker>(std::make_unique<Store>(true, dir.path(), clock),
                                            Tracker::Sources{activity, activity, icons},
                                            std::nullopt, clock);
        model = std::make_unique<StatsModel>(*tracker, login, opener);
    }
};

// The expected values come from the store's own records, so this checks how the model follows
// them, not whether the tracker was right to record a second.
TEST(StatsModelSequence, EveryRefreshPublishesWhatTheRecordsGive) {
    // Equal seconds are common (the same few values), names change, one is long.
    const std::vector<std::string> bundles = {"org.b.Two",   "org.a.One",        "a",    "z.Last",
                                              "org.c.Three", "org.a.One.Helper", "m.Mid"};
    const std::vector<std::string> names = {"One", "Two", "Другое", "", std::string(300, 'n')};

    // Fixed seeds let a failure be repeated: the trace gives the seed, and the assertion gives the
    // step.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        Session s;
        // An empty icon is enough, as only its presence is compared.
        s.icons->installed["org.a.One"] = QIcon();
        s.icons->installed["m.Mid"] = QIcon();
        s.restart();

        for (int step = 0; step < 800; ++step) {
            // Mostly a few changes per refresh; now and then more than are
            // applied one by one, and now and then a restart.
            if (pick(100) == 0) s.restart();
            const int changesBeforeRefresh = pick(20) == 0 ? 300 : static_cast<int>(pick(4));
            for (int i = 0; i < changesBeforeRefresh; ++i) {
                // A large batch draws below 70, so it holds only sampled seconds and direct
                // additions. A small one draws from the whole range: of 97 values, 55 sample, 15
                // add, 10 switch the pause, 8 move an hour, 6 a day, 2 go back and 1 jumps nine
                // days.
                const size_t what = changesBeforeRefresh > 10 ? pick(70) : pick(97);
                if (what < 55) {  // a sampled second
                    s.activity->front =
                        FrontmostApp{bundles[pick(bundles.size())], names[pick(names.size())]};
                    s.activity->idleSeconds = pick(8) == 0 ? 400 : 1;
                    s.tracker->tick();
                    s.now = s.now.addSecs(1);
                } else if (what < 70) {  // any amount, any hour, even a bad one
                    // The large amount reaches the limit of 64 bits after a few additions. Hours
                    // -1 and 24 lie just outside the day on either side.
                    const int64_t amounts[] = {0, 1, 5, 60, 3600, -3, INT64_MAX / 3};
                    const int64_t hours[] = {0, 7, 23, -1, 24};
                    s.tracker->store().add(bundles[pick(bundles.size())], names[pick(names.size())],
                                           amounts[pick(std::size(amounts))],
                                           hours[pick(std::size(hours))]);
                } else if (what < 80) {
                    s.tracker->setPaused(!s.tracker->isPaused());
                } else if (what < 88) {
                    s.now = s.now.addSecs(3600);
                } else if (what < 94) {
                    s.now = s.now.addDays(1);
                } else if (what < 96) {
                    // Today can then be a day that already has records, and days recorded since
                    // lie in the future.
                    s.now = s.now.addDays(-2);  // the clock set back
                } else {
                    s.now = s.now.addDays(9);  // the whole week moves on
                }
            }
            s.model->refresh();
            // The clock does not move between the refresh and this, so both sides mean the same
            // day by today.
            const Published expected =
                fromScratch(s.tracker->store(), s.tracker->isPaused(), *s.icons);
            ASSERT_EQ(published(*s.model), expected) << "step " << step;
        }
    }
}

// The same over all computers: this one records while the other computers'
// files come and go, and the user switches between this computer and all.
TEST(StatsModelSequence, OverAllComputersEveryRefreshPublishesWhatTheRecordsGive) {
    const std::vector<std::string> bundles = {"org.b.Two", "org.a.One", "a", "z.Last", "m.Mid"};
    const std::vector<std::string> names = {"One", "Two", "Другое", ""};
    const QStringList devices = {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                 "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"};

    for (const unsigned seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        Session s;
        QTemporaryDir sync;
        sync::OtherDevices others(sync.path(), std::string(32, '0'), nullptr);
        s.icons->installed["m.Mid"] = QIcon();
        s.restart();
        // Set on the model that restart has just made. A further restart would make a new one
        // without the other computers, and this test does none.
        s.model->setOtherDevices(&others);
        s.model->setAllDevices(true);
        // Worked out anew at each call, since the week moves with the clock.
        const auto keys = [&] {
            return Store::recentDayKeys(Store::kRecentDays, s.tracker->store().dayFormatter());
        };

        for (int step = 0; step < 600; ++step) {
            const int changesBeforeRefresh = static_cast<int>(pick(4));
            for (int i = 0; i < changesBeforeRefresh; ++i) {
                const size_t what = pick(100);
                if (what < 60) {  // a second here
                    s.tracker->store().add(bundles[pick(bundles.size())], names[pick(names.size())],
                                           int64_t(pick(3)), int64_t(pick(24)));
                } else if (what < 80) {  // another computer's day file comes or changes
                    const QString folder = sync.path() + "/" + devices[pick(2)];
                    QDir().mkpath(folder);
                    const std::vector<std::string> week = keys();
                    DayRecord day{week[pick(week.size())], {}};
                    // Writes one to three entries: a draw of 2 runs for n = 2, 1 and 0. An
                    // application drawn twice keeps only the later entry.
                    for (int n = int(pick(3)); n >= 0; --n) {
                        AppEntry entry{names[pick(names.size())], int64_t(pick(4)),
                                       std::vector<int64_t>(kHoursPerDay, 0)};
                        // All the seconds go into one hour, so the hours of an entry add up to its
                        // total.
                        entry.hours[pick(24)] = entry.seconds;
                        day.apps[std::pmr::string(bundles[pick(bundles.size())])] = entry;
                    }
                    // Opening for writing empties an existing file, so drawing the same computer
                    // and day again replaces that record.
                    QFile file(folder + "/" + QString::fromStdString(day.date) + ".json");
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    file.write(QByteArray::fromStdString(encodeDay(day)));
                    // Closed before the reload, so that the whole text is on disk when it is read.
                    file.close();
                    others.reload(week);
                } else if (what < 84) {  // another computer's folder goes
                    // The folder may not exist yet, or be gone already; the reload follows either
                    // way.
                    QDir(sync.path() + "/" + devices[pick(2)]).removeRecursively();
                    others.reload(keys());
                } else if (what < 92) {
                    s.model->setAllDevices(!s.model->allDevices());
                } else if (what < 97) {
                    s.now = s.now.addSecs(3600 * 5);
                    // Five hours can pass midnight, which changes the week's keys, so the other
                    // computers' days are loaded again.
                    others.reload(keys());
                } else {
                    s.now = s.now.addDays(1);
                    others.reload(keys());
                }
            }
            s.model->refresh();
            // Asks what the model really shows, not the setting switched above, to decide whether
            // the others' records count.
            const Published expected =
                fromScratch(s.tracker->store(), s.tracker->isPaused(), *s.icons,
                            s.model->showsAllDevices() ? &others : nullptr);
            ASSERT_EQ(published(*s.model), expected) << "step " << step;
        }
    }
}

// Nothing here calls refresh: the model has to follow the timer by itself. The application object
// is there for the timer, and no event loop runs, so the only steps are the ones set off by hand.
TEST(StatsModelSequence, RefreshesAfterEachStepOfTheSamplingTimer) {
    int argc = 1;
    char name[] = "model_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    Session s;
    s.restart();
    s.tracker->start();
    s.activity->front = FrontmostApp{"org.a.One", "One"};
    // What the timer does when it fires, without waiting for it.
    ASSERT_TRUE(QMetaObject::invokeMethod(s.tracker->timer(), "timeout"));
    ASSERT_EQ(s.model->today().size(), 1u);
    EXPECT_EQ(s.model->today()[0].seconds, 1);

    // Paused, the step counts nothing, and the model still shows the new state.
    s.tracker->setPaused(true);
    // Time stands still in this test and the count must stay at 1, so only the paused state can
    // show that the model was refreshed.
    ASSERT_TRUE(QMetaObject::invokeMethod(s.tracker->timer(), "timeout"));
    EXPECT_TRUE(s.model->paused());
    EXPECT_EQ(s.model->today()[0].seconds, 1);
}

}  // namespace
}  // namespace vintrel
