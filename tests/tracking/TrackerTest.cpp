/*
 * Drives a Tracker one tick at a time with a clock set by hand and fake platform queries, then
 * reads from its Store what was counted. The clock is shared by Store and Tracker, and the tests
 * keep hold of the fakes they pass in, so changing a field between two ticks is what changes the
 * outcome. Except in the timer test, the stores have no folder, and dirty() tells whether anything
 * was counted. The time zone test changes TZ for the whole process, so it works through a guard
 * that puts the old value back.
 */
#include "FakePlatform.h"
#include "Tracker.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace vintrel {
namespace {

using platform::FakeActivity;
using platform::FakeIcons;
using platform::FrontmostApp;

// The test binary runs with TZ=Asia/Shanghai (no daylight saving).
QDateTime local(int h, int m, int s) {
    // No zone is named, so this is local time. The date is fixed to the day that entry() looks up.
    return QDateTime(QDate(2024, 3, 7), QTime(h, m, s));
}

struct TrackerFixture : ::testing::Test {
    // Must stay ahead of tracker, like the fakes below: members are made in this order, and the
    // tracker's clock reads this field through the captured fixture.
    QDateTime now = local(10, 0, 0);
    std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>();
    std::shared_ptr<FakeIcons> icons = std::make_shared<FakeIcons>();
    // The one FakeActivity fills the first two platform slots, since it answers both for the idle
    // time and for the app in front. No lock state is given, and ticks still count without one.
    Tracker tracker{std::make_unique<Store>(false, std::nullopt, [this] { return now; }),
                    {activity, activity, icons},
                    std::string("org.vintrel.Vintrel"),
                    [this] { return now; }};

    // Null means that the day or the app has no record yet. The pointer leads into the Store's own
    // data, so the tests ask again after more ticks instead of keeping it.
    const AppEntry* entry(const std::string& bundle) {
        const DayRecord* day = tracker.store().find("2024-03-07");
        if (!day) return nullptr;
        const auto it = day->apps.find(bundle);
        return it == day->apps.end() ? nullptr : &it->second;
    }
};

TEST_F(TrackerFixture, DecidesWhetherASecondCounts) {
    // Every comparison with NaN is false, so a check that skips when idle is at least 300 would
    // count an unknown idle time. Only a check that demands idle below 300 leaves it out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::optional<std::string> none;
    const struct Case {
        const char* what;
        bool paused;
        double idle;
        std::optional<FrontmostApp> front;
        bool counts;
        // False for the paused row alone: pause is settled before the platform is asked anything
        // about idle time.
        bool asksIdle;
    } cases[] = {
        {"counts", false, 0.0, FrontmostApp{"org.gnome.gedit", "Text Editor"}, true, true},
        {"paused, idle not even asked", true, 0.0, FrontmostApp{"a.b", "A"}, false, false},
        {"just below the threshold", false, 299.999, FrontmostApp{"a.b", "A"}, true, true},
        {"at the threshold", false, 300.0, FrontmostApp{"a.b", "A"}, false, true},
        {"idle unknown", false, nan, FrontmostApp{"a.b", "A"}, false, true},
        {"idle infinite", false, inf, FrontmostApp{"a.b", "A"}, false, true},
        {"nothing in front", false, 1.0, std::nullopt, false, true},
        {"no identifier", false, 1.0, FrontmostApp{none, "Nameless"}, false, true},
        {"our own window", false, 1.0, FrontmostApp{"org.vintrel.Vintrel", "Vintrel"}, false, true},
        {"login window", false, 1.0, FrontmostApp{"com.apple.loginwindow", "Login"}, false, true},
        {"case differs from ours", false, 1.0, FrontmostApp{"org.vintrel.vintrel", "v"}, true,
         true},
    };
    for (const Case& c : cases) {
        // A new Tracker and Store for each row, so that dirty() starts out false and one counted
        // tick gives exactly 1 second, whatever the earlier rows did.
        Tracker t(std::make_unique<Store>(false, std::nullopt, [this] { return now; }),
                  {activity, activity, icons}, std::string("org.vintrel.Vintrel"),
                  [this] { return now; });
        t.setPaused(c.paused);
        activity->idleSeconds = c.idle;
        activity->front = c.front;
        // The fake is shared by all the rows, so its counter has to start again or it would add up
        // from row to row.
        activity->idleQueries = 0;
        t.tick();
        EXPECT_EQ(t.store().dirty(), c.counts) << c.what;
        EXPECT_EQ(activity->idleQueries, c.asksIdle ? 1 : 0) << c.what;
        if (c.counts) {
            const DayRecord* day = t.store().find("2024-03-07");
            ASSERT_NE(day, nullptr) << c.what;
            // Both dereferences rely on the table: a row that counts must have an app in front,
            // and that app a bundle.
            const auto entry = day->apps.find(*c.front->bundle);
            ASSERT_NE(entry, day->apps.end()) << c.what;
            EXPECT_EQ(entry->second.seconds, 1) << c.what;
        }
    }
}

TEST_F(TrackerFixture, WithoutOwnIdentifierOnlyTheLoginWindowIsExcluded) {
    // With no identifier of its own, the Tracker cannot recognise its window, so the app that the
    // table above excludes is counted here.
    Tracker t(std::make_unique<Store>(false, std::nullopt, [this] { return now; }),
              {activity, activity, icons}, std::nullopt, [this] { return now; });
    activity->front = FrontmostApp{"org.vintrel.Vintrel", "Vintrel"};
    t.tick();
    activity->front = FrontmostApp{"com.apple.loginwindow", "Login"};
    t.tick();
    const DayRecord* day = t.store().find("2024-03-07");
    ASSERT_NE(day, nullptr);
    // Two ticks but one entry: the login window is left out whether or not an own identifier is
    // given.
    EXPECT_EQ(day->apps.size(), 1u);
    EXPECT_EQ(day->apps.at("org.vintrel.Vintrel").seconds, 1);
}

TEST_F(TrackerFixture, NameFallsBackToTheIdentifierAndFollowsRenames) {
    // Without a name the identifier stands in for it, so the entry is never nameless.
    activity->front = FrontmostApp{"org.example.Tool", std::nullopt};
    tracker.tick();
    ASSERT_NE(entry("org.example.Tool"), nullptr);
    EXPECT_EQ(entry("org.example.Tool")->name, "org.example.Tool");

    // Entries are keyed by the identifier, so the new name replaces the old one in the same entry
    // and the seconds go on from 1 to 2.
    activity->front = FrontmostApp{"org.example.Tool", "Tool"};
    tracker.tick();
    EXPECT_EQ(entry("org.example.Tool")->name, "Tool");
    EXPECT_EQ(entry("org.example.Tool")->seconds, 2);
}

TEST_F(TrackerFixture, CreditsTheLocalHourOfEachTick) {
    activity->front = FrontmostApp{"a.b", "A"};
    // The two ticks are one second apart but fall on either side of the hour: 14:59:59 goes to
    // hours[14], 15:00:00 to hours[15], and the total is 2.
    now = local(14, 59, 59);
    tracker.tick();
    now = local(15, 0, 0);
    tracker.tick();
    const AppEntry* e = entry("a.b");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hours[14], 1);
    EXPECT_EQ(e->hours[15], 1);
    EXPECT_EQ(e->seconds, 2);
}

TEST_F(TrackerFixture, TenTicksAddTenSecondsAndPauseStopsAndResumes) {
    activity->front = FrontmostApp{"a.b", "A"};
    // The clock stands at 10:00:00 throughout. A tick is worth one second in itself and does not
    // measure the time since the last one, so ten ticks give 10.
    for (int i = 0; i < 10; ++i) tracker.tick();
    EXPECT_EQ(entry("a.b")->seconds, 10);
    EXPECT_EQ(entry("a.b")->hours[10], 10);
    EXPECT_TRUE(tracker.store().dirty());

    tracker.setPaused(true);
    for (int i = 0; i < 5; ++i) tracker.tick();
    EXPECT_EQ(entry("a.b")->seconds, 10);
    tracker.setPaused(false);
    tracker.tick();
    // 11 and not 16: the five ticks during the pause are dropped, not made up for when it ends.
    EXPECT_EQ(entry("a.b")->seconds, 11);
}

TEST_F(TrackerFixture, ALockedSessionCountsNothingUntilItIsUnlocked) {
    auto lock = std::make_shared<platform::FakeLockState>();
    Tracker t(std::make_unique<Store>(false, std::nullopt, [this] { return now; }),
              {activity, activity, icons, lock}, std::nullopt, [this] { return now; });
    activity->front = FrontmostApp{"a.b", "A"};
    t.tick();
    lock->locked = true;
    for (int i = 0; i < 3; ++i) t.tick();
    lock->locked = false;
    t.tick();
    const DayRecord* day = t.store().find("2024-03-07");
    ASSERT_NE(day, nullptr);
    // One tick before the lock and one after it; the three in between add nothing.
    EXPECT_EQ(day->apps.at("a.b").seconds, 2);
}

TEST_F(TrackerFixture, NoBackendCountsNothing) {
    // The empty braces leave every platform slot without a backend, so both tick() and icon() have
    // to cope with having nobody to ask.
    Tracker t(std::make_unique<Store>(false, std::nullopt, [this] { return now; }), {},
              std::nullopt, [this] { return now; });
    t.tick();
    EXPECT_FALSE(t.store().dirty());
    EXPECT_EQ(t.icon("a.b"), std::nullopt);
}

TEST_F(TrackerFixture, IconCacheKeepsFoundIconsAndRetriesMisses) {
    // An empty QIcon will do, because the tests look at whether there is an answer and not at the
    // picture.
    icons->installed["org.example.Found"] = QIcon();

    ASSERT_TRUE(tracker.icon("org.example.Found").has_value());
    EXPECT_EQ(icons->lookups, 1);
    EXPECT_TRUE(tracker.icon("org.example.Found").has_value());
    EXPECT_EQ(icons->lookups, 1) << "a cached icon needs no lookup";

    EXPECT_EQ(tracker.icon("org.example.Later"), std::nullopt);
    // Still 1: the miss was not stored. If it were, an app installed later would never get its
    // icon while the program runs.
    EXPECT_EQ(tracker.cachedIconCount(), 1u);
    icons->installed["org.example.Later"] = QIcon();
    EXPECT_TRUE(tracker.icon("org.example.Later").has_value()) << "a miss asks again";

    icons->installed.clear();  // uninstalled while running
    EXPECT_TRUE(tracker.icon("org.example.Found").has_value());
    // Both icons found so far stay cached although the fake no longer knows them.
    EXPECT_EQ(tracker.cachedIconCount(), 2u);
}

// Sets TZ as a session would, and puts the old value back.
class ScopedTz {
  public:
    explicit ScopedTz(const char* value) {
        // Copied before setenv() or unsetenv() runs, because the pointer from getenv() leads into
        // the environment that those calls change.
        if (const char* old = std::getenv("TZ")) old_ = old;
        // A null value removes the variable, which is not the same as setting it to an empty
        // string. The tzset() that follows makes the C library take up the change.
        value ? ::setenv("TZ", value, 1) : ::unsetenv("TZ");
        ::tzset();
    }
    // A destructor runs even when a failed ASSERT leaves the test early, so the changed zone does
    // not leak into the tests that follow.
    ~ScopedTz() {
        old_ ? ::setenv("TZ", old_->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

  private:
    // Empty when TZ was not set at all, so that the destructor removes it again.
    std::optional<std::string> old_;
};

// TZ values the C library takes but Qt cannot name: a file path, with or
// without the colon, or an unknown name (UTC, as the C library has it). The
// day and the hour must follow the C library's local time, also across
// midnight and on a 23-hour day.
TEST(TrackerTimeZones, DayAndHourFollowTheCLibrarysLocalTime) {
    // The moments are given in UTC so that they mean the same under every TZ value in the table.
    const auto utc = [](int month, int day, int h, int m, int s) {
        return QDateTime(QDate(2024, month, day), QTime(h, m, s), QTimeZone::utc());
    };
    // Each moment is 23:59:59 local time. Shanghai is 8 hours ahead, so that is 15:59:59 UTC.
    // Berlin moves to summer time on 2024-03-31 and is 2 hours ahead by the evening, so it is
    // 21:59:59 UTC; the winter offset would give 22:59:59 and credit the wrong hour.
    const struct {
        const char* tz;
        QDateTime lastSecond;  // of a local day; the next tick is the next day's first
        const char *day, *nextDay;
    } cases[] = {
        {"Asia/Shanghai", utc(3, 7, 15, 59, 59), "2024-03-07", "2024-03-08"},
        {":/usr/share/zoneinfo/Asia/Shanghai", utc(3, 7, 15, 59, 59), "2024-03-07", "2024-03-08"},
        {"/usr/share/zoneinfo/Asia/Shanghai", utc(3, 7, 15, 59, 59), "2024-03-07", "2024-03-08"},
        {"/usr/share/zoneinfo/Europe/Berlin", utc(3, 31, 21, 59, 59), "2024-03-31", "2024-04-01"},
        {"Nowhere/Unknown", utc(3, 7, 23, 59, 59), "2024-03-07", "2024-03-08"},
    };
    auto activity = std::make_shared<FakeActivity>();
    activity->front = FrontmostApp{"a.b", "A"};
    for (const auto& c : cases) {
        // Set before the Tracker is made and undone at the end of each round, so no round starts
        // with the zone of the last.
        ScopedTz tz(c.tz);
        QDateTime now = c.lastSecond;
        // The clock holds a reference to now, so the second added below reaches the Tracker and
        // its Store.
        Tracker tracker(std::make_unique<Store>(false, std::nullopt, [&now] { return now; }),
                        {activity, activity, nullptr}, std::nullopt, [&now] { return now; });
        tracker.tick();
        now = now.addSecs(1);
        tracker.tick();
        // The tick at 23:59:59 must be in hour 23 of the first day and the one a second later in
        // hour 0 of the next, with 1 second in each day.
        for (const auto& [key, hour] : {std::pair{c.day, 23}, std::pair{c.nextDay, 0}}) {
            const DayRecord* day = tracker.store().find(key);
            ASSERT_NE(day, nullptr) << c.tz << " " << key;
            EXPECT_EQ(day->apps.at("a.b").seconds, 1) << c.tz << " " << key;
            EXPECT_EQ(day->apps.at("a.b").hours[hour], 1) << c.tz << " " << key;
        }
    }

    // The system's own zone named by a path: whatever this machine is set to.
    const QDateTime at = utc(3, 7, 12, 0, 0);
    // Worked out with TZ unset, which the guard inside the lambda undoes before the path is set
    // below. The result carries its own zone, so its date and hour do not shift when TZ changes.
    const QDateTime expected = [&] {
        ScopedTz unset(nullptr);
        return at.toTimeZone(QTimeZone::systemTimeZone());
    }();
    ScopedTz tz("/etc/localtime");
    Tracker tracker(std::make_unique<Store>(false, std::nullopt, [at] { return at; }),
                    {activity, activity, nullptr}, std::nullopt, [at] { return at; });
    tracker.tick();
    // The machine's zone is not known in advance, so both the day's key and the hour are taken
    // from the expected time. ISODate gives the year-month-day form of the keys.
    const DayRecord* day =
        tracker.store().find(expected.date().toString(Qt::ISODate).toStdString());
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->apps.at("a.b").hours[expected.time().hour()], 1);
}

TEST_F(TrackerFixture, TimersSampleEverySecondFlushEveryMinuteAndStopAtShutdown) {
    int argc = 1;
    char name[] = "tracking_tests";
    char* argv[] = {name, nullptr};
    // Qt's timers need an application object. Its event loop is never run here, so no timer fires
    // by itself and the counts below stay exact. argc is passed by reference and has to outlive
    // app.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // This Store does have a folder, because the flush is checked by the file it leaves there.
    Tracker t(std::make_unique<Store>(true, dir.path(), [this] { return now; }),
              {activity, activity, icons}, std::nullopt, [this] { return now; });
    activity->front = FrontmostApp{"a.b", "A"};
    t.start();

    const struct {
        const char* what;
        // Plain pointers to the Tracker's own timers, read after start(). They are used once more
        // after stopTimers(), which stops the timers but keeps the objects.
        QTimer* timer;
        int interval;
    } timers[] = {{"sampling", t.timer(), 1000}, {"flush", t.flushTimer(), 60'000}};
    for (const auto& c : timers) {
        ASSERT_NE(c.timer, nullptr) << c.what;
        EXPECT_EQ(c.timer->interval(), c.interval) << c.what;
        EXPECT_TRUE(c.timer->isActive()) << c.what;
        EXPECT_FALSE(c.timer->isSingleShot()) << c.what;
    }

    // What each does when it fires, without waiting for it.
    ASSERT_TRUE(QMetaObject::invokeMethod(t.timer(), "timeout"));
    ASSERT_NE(t.store().find("2024-03-07"), nullptr);
    // The signal is sent from the same thread, so the tick is done when invokeMethod() returns.
    // Exactly 1 also shows that start() did not count a second by itself.
    EXPECT_EQ(t.store().find("2024-03-07")->apps.at("a.b").seconds, 1);
    ASSERT_TRUE(QMetaObject::invokeMethod(t.flushTimer(), "timeout"));
    // The tick left the Store dirty, so this shows that the flush timer's signal wrote it out.
    EXPECT_FALSE(t.store().dirty());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("2024-03-07.json")));

    t.stopTimers();
    for (const auto& c : timers) EXPECT_FALSE(c.timer->isActive()) << c.what;
}

}  // namespace
}  // namespace vintrel
