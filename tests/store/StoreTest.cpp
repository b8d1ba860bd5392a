#include "DayCodec.h"
#include "SmallDisk.h"
#include "Store.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

// These tests run under TZ=Europe/Berlin (set by CTest) so the daylight-saving
// days of 2024 (31 March: 23 hours, 27 October: 25 hours) are known.

namespace vintrel {
namespace {

QDateTime local(int y, int m, int d, int h, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::systemTimeZone());
}

// A clock that stays where the test puts it.
struct FixedClock {
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(local(2024, 3, 7, 12));
    Clock clock() const {
        return [now = now] { return *now; };
    }
    void set(const QDateTime& t) { *now = t; }
};

using testing_support::readAll;
using testing_support::writeFile;

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(StoreTimeZone, TestsRunInBerlin) {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"))
        << "run this program with TZ=Europe/Berlin";
}

// ---- add and record, in memory -------------------------------------------

class StoreAdd : public ::testing::Test {
  protected:
    FixedClock time;
    Store store{false, std::nullopt, time.clock()};
};

TEST_F(StoreAdd, FirstAddMakesTodaysRecordAndLaterAddsAccumulate) {
    EXPECT_FALSE(store.dirty());
    store.add("org.example.Editor", "Editor", 5, 9);

    auto day = store.record("2024-03-07");
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->date, "2024-03-07");
    ASSERT_EQ(day->apps.size(), 1u);
    std::vector<int64_t> hours(24, 0);
    hours[9] = 5;
    EXPECT_EQ(day->apps.at("org.example.Editor"), (AppEntry{"Editor", 5, hours}));
    EXPECT_TRUE(store.dirty());

    store.add("org.example.Editor", "Editor 2", 3, 23);
    hours[23] = 3;
    EXPECT_EQ(store.record("2024-03-07")->apps.at("org.example.Editor"),
              (AppEntry{"Editor 2", 8, hours}));
}

TEST_F(StoreAdd, HourOutsideTheDayRaisesOnlyTheTotal) {
    for (int64_t hour : {int64_t{-1}, int64_t{24}, INT64_MIN, INT64_MAX}) {
        store.add("a", "A", 10, hour);
    }
    const AppEntry entry = store.record("2024-03-07")->apps.at("a");
    EXPECT_EQ(entry.seconds, 40);
    EXPECT_EQ(entry.hours, std::vector<int64_t>(24, 0));
}

TEST_F(StoreAdd, ZeroSecondsStillCreatesTheEntryAndMarksDirty) {
    store.add("a", "A", 0, 3);
    EXPECT_TRUE(store.dirty());
    const auto day = store.record("2024-03-07");
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->apps.at("a"), (AppEntry{"A", 0, std::vector<int64_t>(24, 0)}));
}

TEST_F(StoreAdd, TotalsSaturateInsteadOfOverflowing) {
    store.add("a", "A", INT64_MAX, 1);
    store.add("a", "A", 1, 1);
    const AppEntry entry = store.record("2024-03-07")->apps.at("a");
    EXPECT_EQ(entry.seconds, INT64_MAX);
    EXPECT_EQ(entry.hours[1], INT64_MAX);
}

TEST_F(StoreAdd, RecordIsACopyThatOutlivesTheStore) {
    EXPECT_FALSE(store.record("2024-03-07").has_value());
    store.add("a", "A", 1, 0);
    auto copy = store.record("2024-03-07");
    copy->apps.clear();
    copy->date = "changed";
    EXPECT_EQ(store.record("2024-03-07")->apps.size(), 1u);
    EXPECT_EQ(store.record("2024-03-07")->date, "2024-03-07");

    // The store keeps its entries in memory of its own; a copy takes none of
    // it (the sanitizer build sees any use after the store is gone).
    std::optional<DayRecord> kept;
    {
        Store gone{false, std::nullopt, time.clock()};
        gone.add("org.example.LongerThanAnInlineString", "A name longer than an inline one", 1, 0);
        kept = gone.record("2024-03-07");
    }
    kept->apps.emplace("org.example.AddedToTheCopyAfterwards", AppEntry{});
    ASSERT_EQ(kept->apps.size(), 2u);
    EXPECT_EQ(kept->apps.begin()->first, "org.example.AddedToTheCopyAfterwards");
    EXPECT_EQ(kept->apps.rbegin()->second.name, "A name longer than an inline one");
}

// The day changes at local midnight, also on the 23- and 25-hour days.
TEST_F(StoreAdd, DayBoundaryIsLocalMidnight) {
    const struct {
        QDateTime before, after;
        const char *beforeKey, *afterKey;
    } cases[] = {
        {local(2024, 3, 7, 23, 59), local(2024, 3, 8, 0, 0), "2024-03-07", "2024-03-08"},
        {local(2024, 3, 31, 0, 0), local(2024, 3, 31, 23, 59), "2024-03-31", "2024-03-31"},
        {local(2024, 3, 31, 23, 59), local(2024, 4, 1, 0, 0), "2024-03-31", "2024-04-01"},
        {local(2024, 10, 27, 0, 0), local(2024, 10, 27, 23, 59), "2024-10-27", "2024-10-27"},
        {local(2024, 10, 27, 23, 59), local(2024, 10, 28, 0, 0), "2024-10-27", "2024-10-28"},
        {local(2024, 12, 31, 23, 59), local(2025, 1, 1, 0, 1), "2024-12-31", "2025-01-01"},
    };
    for (const auto& c : cases) {
        const std::string label = c.before.toString(Qt::ISODate).toStdString();
        Store s(false, std::nullopt, time.clock());
        time.set(c.before);
        s.add("a", "A", 1, 23);
        const DayRecord first = *s.record(c.beforeKey);
        time.set(c.after);
        s.add("a", "A", 2, 0);
        const auto second = s.record(c.afterKey);
        ASSERT_TRUE(second.has_value()) << label;
        EXPECT_EQ(second->date, c.afterKey) << label;
        if (std::string(c.beforeKey) != c.afterKey) {
            EXPECT_EQ(*s.record(c.beforeKey), first) << label;
            EXPECT_EQ(second->apps.at("a").seconds, 2) << label;
        } else {
            EXPECT_EQ(second->apps.at("a").seconds, 3) << label;
        }
    }
}

// The clock may also go back (a corrected system time): the key follows it.
TEST_F(StoreAdd, ClockGoingBackLandsOnTheEarlierDay) {
    time.set(local(2024, 3, 8, 0, 5));
    store.add("a", "A", 1, 0);
    time.set(local(2024, 3, 7, 23, 55));
    store.add("a", "A", 1, 23);
    EXPECT_EQ(store.record("2024-03-07")->apps.at("a").seconds, 1);
    EXPECT_EQ(store.record("2024-03-08")->apps.at("a").seconds, 1);
}

// ---- recentDayKeys ---------------------------------------------------------

TEST(StoreRecentDayKeys, StepsByCalendarDays) {
    using Keys = std::vector<std::string>;
    const struct {
        QDateTime now;
        int count;
        Keys keys;
    } cases[] = {
        {local(2024, 3, 7, 12),
         7,
         {"2024-03-01", "2024-03-02", "2024-03-03", "2024-03-04", "2024-03-05", "2024-03-06",
          "2024-03-07"}},
        {local(2024, 3, 7, 12), 1, {"2024-03-07"}},
        {local(2024, 3, 7, 12), 0, {}},
        {local(2024, 3, 7, 12), -3, {}},
        {local(2024, 3, 2, 0, 0), 3, {"2024-02-29", "2024-03-01", "2024-03-02"}},
        // Just after the 23-hour day: 31 March must appear once.
        {local(2024, 4, 1, 0, 30),
         7,
         {"2024-03-26", "2024-03-27", "2024-03-28", "2024-03-29", "2024-03-30", "2024-03-31",
          "2024-04-01"}},
        // Late on the 25-hour day: 27 October must not appear twice.
        {local(2024, 10, 27, 23, 30),
         7,
         {"2024-10-21", "2024-10-22", "2024-10-23", "2024-10-24", "2024-10-25", "2024-10-26",
          "2024-10-27"}},
        {local(2024, 10, 28, 0, 30), 2, {"2024-10-27", "2024-10-28"}},
    };
    for (const auto& c : cases) {
        FixedClock time;
        time.set(c.now);
        const DayFormatter formatter(QTimeZone::systemTimeZone(), time.clock());
        EXPECT_EQ(Store::recentDayKeys(c.count, formatter), c.keys)
            << c.now.toString(Qt::ISODate).toStdString() << " count " << c.count;
    }
}

TEST(StoreRecentDayKeys, KeepsTheZoneItWasBuiltWith) {
    FixedClock time;
    time.set(QDateTime(QDate(2024, 3, 7), QTime(23, 30), QTimeZone::utc()));
    const DayFormatter tokyo(QTimeZone("Asia/Tokyo"), time.clock());
    EXPECT_EQ(Store::recentDayKeys(1, tokyo), std::vector<std::string>{"2024-03-08"});
}

// The hour is kept between full hours and changes of offset: every step of a
// walk through a day with such changes, forwards and then back, must read as
// the zone itself says.
TEST(DayFormatterHour, KeptHourAlwaysAgreesWithTheZone) {
    struct Case {
        const char* zone;
        QDateTime from;  // UTC
    };
    const Case cases[] = {
        {"Europe/Berlin", QDateTime(QDate(2024, 3, 30), QTime(22, 0), QTimeZone::utc())},
        {"Europe/Berlin", QDateTime(QDate(2024, 10, 26), QTime(22, 0), QTimeZone::utc())},
        {"Australia/Lord_Howe", QDateTime(QDate(2024, 4, 6), QTime(12, 0), QTimeZone::utc())},
        {"Asia/Kathmandu", QDateTime(QDate(2024, 3, 7), QTime(0, 0), QTimeZone::utc())},
        {"America/St_Johns", QDateTime(QDate(2024, 11, 2), QTime(20, 0), QTimeZone::utc())},
        // Offset changes in the middle of a local hour.
        {"Asia/Pyongyang", QDateTime(QDate(2018, 5, 4), QTime(0, 0), QTimeZone::utc())},
        {"America/Caracas", QDateTime(QDate(2016, 4, 30), QTime(12, 0), QTimeZone::utc())},
    };
    for (const Case& c : cases) {
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid()) << c.zone;
        const DayFormatter formatter(zone, systemClock());
        int wrong = 0;
        const auto check = [&](const QDateTime& at) {
            const int expected = at.toTimeZone(zone).time().hour();
            if (formatter.hour(at) != expected && ++wrong <= 3)
                ADD_FAILURE() << c.zone << " at " << at.toString(Qt::ISODate).toStdString();
        };
        // 30 hours in 7-second steps (so instants fall on every second of a
        // minute), then back in 11-minute steps.
        for (int s = 0; s <= 30 * 3600; s += 7) check(c.from.addSecs(s));
        for (int s = 30 * 3600; s >= 0; s -= 660) check(c.from.addSecs(s));
        EXPECT_EQ(wrong, 0) << c.zone;
    }
}

// ---- day files ---------------------------------------------------------------

class StoreFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QString path(const char* key) const { return dir + "/" + key + ".json"; }
    Store open() { return Store(true, dir, time.clock()); }

    QTemporaryDir tmp;
    QString dir = tmp.path() + "/data/org.example.Test";
    FixedClock time;  // 2024-03-07 12:00
};

TEST_F(StoreFiles, WithoutPersistNothingTouchesTheDisk) {
    writeFile(tmp.path() + "/2024-03-07.json", R"({"apps":{},"date":"2024-03-07"})");
    Store store(false, tmp.path(), time.clock());
    EXPECT_FALSE(store.record("2024-03-07").has_value());  // nothing read
    for (int i = 0; i < 100; ++i) store.add("a", "A", 1, 12);
    store.flush();

    Store inFolder(false, dir, time.clock());
    inFolder.add("a", "A", 1, 12);
    inFolder.flush();
    EXPECT_FALSE(QDir(tmp.path() + "/data").exists());
    EXPECT_EQ(readAll(tmp.path() + "/2024-03-07.json"), R"({"apps":{},"date":"2024-03-07"})");
}

TEST_F(StoreFiles, FlushRoundTrip) {
    Store store = open();
    EXPECT_TRUE(QDir(dir).exists());
    EXPECT_EQ(store.record("2024-03-07"), std::nullopt);

    store.add("org.example/Web", "浏览器", 61, 12);
    store.add("com.example.Editor", "Editor", 5, 0);
    store.flush();
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(filesIn(dir), QStringList{"2024-03-07.json"});
    const QByteArray text = readAll(path("2024-03-07"));
    EXPECT_EQ(text.toStdString(), encodeDay(*store.record("2024-03-07")));
    EXPECT_TRUE(text.contains(R"("org.example\/Web":{"hours":[0,0,0,0,0,0,0,0,0,0,0,0,61,)"));

    Store again = open();
    EXPECT_EQ(again.record("2024-03-07"), store.record("2024-03-07"));
}

TEST_F(StoreFiles, CleanFlushWritesNothing) {
    // A loaded but unchanged store leaves files in their own (non-canonical) form.
    QDir().mkpath(dir);
    const QByteArray loose = "{ \"date\": \"2024-03-06\", \"apps\": {} }\n";
    writeFile(path("2024-03-06"), loose);
    Store store = open();
    ASSERT_TRUE(store.record("2024-03-06").has_value());
    store.flush();
    EXPECT_EQ(readAll(path("2024-03-06")), loose);

    // Once written, a second flush without an add does not write again.
    store.add("a", "A", 1, 12);
    store.flush();
    ASSERT_TRUE(QFile::remove(path("2024-03-07")));
    store.flush();
    EXPECT_FALSE(QFile::exists(path("2024-03-07")));
}

TEST_F(StoreFiles, LoadsTheWeekByTheReadingRules) {
    QDir().mkpath(dir);
    // Today's file says another date and has only two hours.
    const QByteArray today =
        R"({"apps":{"a":{"hours":[1,2],"name":"A","seconds":3}},"date":"1999-12-31"})";
    const QByteArray noName = R"({"apps":{"a":{"hours":[],"seconds":3}},"date":"2024-03-06"})";
    const QByteArray extra =
        R"({"apps":{"b":{"hours":[4],"name":"B","seconds":4,"x":1}},"date":"2024-03-01","v":2})";
    const QByteArray old = R"({"apps":{},"date":"2024-02-29"})";
    writeFile(path("2024-03-07"), today);
    writeFile(path("2024-03-06"), noName);
    writeFile(path("2024-03-01"), extra);  // six days ago: the oldest loaded
    writeFile(path("2024-02-29"), old);    // seven days ago: never read or written

    Store store = open();
    const auto loaded = store.record("2024-03-07");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->date, "1999-12-31");
    EXPECT_EQ(loaded->apps.at("a").hours, (std::vector<int64_t>{1, 2}));
    EXPECT_FALSE(store.record("2024-03-06").has_value());
    EXPECT_TRUE(store.record("2024-03-01").has_value());
    EXPECT_FALSE(store.record("2024-02-29").has_value());

    // An add past the end of the short hours grows them to 24.
    store.add("a", "A", 10, 20);
    std::vector<int64_t> hours(24, 0);
    hours[0] = 1, hours[1] = 2, hours[20] = 10;
    EXPECT_EQ(store.record("2024-03-07")->apps.at("a"), (AppEntry{"A", 13, hours}));

    store.flush();
    EXPECT_EQ(
        readAll(path("2024-03-07")).toStdString(),
        R"({"apps":{"a":{"hours":[1,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,10,0,0,0],"name":"A","seconds":13}},"date":"1999-12-31"})");
    // Days that did not change are not written: the extra members stay.
    EXPECT_EQ(readAll(path("2024-03-01")), extra);
    EXPECT_EQ(readAll(path("2024-03-06")), noName);
    EXPECT_EQ(readAll(path("2024-02-29")), old);
    EXPECT_EQ(filesIn(dir).size(), 4);
}

TEST_F(StoreFiles, RecordsOlderThanAWeekAreNotWrittenAgain) {
    time.set(local(2024, 3, 1, 12));
    Store store = open();
    store.add("a", "A", 1, 12);
    store.flush();
    const QByteArray first = readAll(path("2024-03-01"));

    time.set(local(2024, 3, 8, 12));  // 1 March is now seven days back
    store.add("a", "A", 5, 12);
    store.flush();
    EXPECT_EQ(readAll(path("2024-03-01")), first);
    EXPECT_TRUE(QFile::exists(path("2024-03-08")));
}

// ---- the three mended faults and the clock jump -----------------------------

TEST_F(StoreFiles, UnreadableFileIsMovedAsideBeforeItsDayIsWritten) {
    QDir().mkpath(dir);
    const QByteArray broken = R"({"apps":{"a":{"hours":[],"name":"A","sec)";
    writeFile(path("2024-03-07"), broken);
    writeFile(path("2024-03-05"), broken);

    Store store = open();
    EXPECT_FALSE(store.record("2024-03-07").has_value());
    store.add("b", "B", 2, 12);
    store.flush();
    store.add("b", "B", 2, 12);
    store.flush();  // a second write must not move the store's own file aside

    EXPECT_EQ(filesIn(dir), (QStringList{"2024-03-05.json", "2024-03-07.json",
                                         "2024-03-07.json.unreadable-20240307T110000Z"}));
    EXPECT_EQ(readAll(path("2024-03-07") + ".unreadable-20240307T110000Z"), broken);
    EXPECT_EQ(readAll(path("2024-03-05")), broken);  // a day not in memory stays as it is
    EXPECT_EQ(decodeDay(readAll(path("2024-03-07")).toStdString())->apps.at("b").seconds, 4);
}

TEST_F(StoreFiles, MovingAsideNeverOverwritesAnEarlierCopy) {
    QDir().mkpath(dir);
    writeFile(path("2024-03-07"), "broken 1");
    writeFile(path("2024-03-07") + ".unreadable-20240307T110000Z", "earlier");
    Store store = open();
    store.add("b", "B", 2, 12);
    store.flush();
    EXPECT_EQ(readAll(path("2024-03-07") + ".unreadable-20240307T110000Z"), "earlier");
    EXPECT_EQ(readAll(path("2024-03-07") + ".unreadable-20240307T110000Z-2"), "broken 1");
}

TEST_F(StoreFiles, FailedWriteIsRetriedAtTheNextFlush) {
    // Two ways a write fails even for root: a folder where the day file goes,
    // and a plain file where the data folder goes.
    // A day that did not change is never written, so a neighbour removed with
    // the folder stays away.
    const struct {
        const char* what;
        std::function<void(const QString&dir)> block, unblock;
        bool neighbourKept;
    } cases[] = {
        {"folder at the file's path",
         [](const QString& d) { QDir().mkpath(d + "/2024-03-07.json"); },
         [](const QString& d) { QDir(d + "/2024-03-07.json").removeRecursively(); }, true},
        {"file at the folder's path",
         [](const QString& d) {
             QDir(d).removeRecursively();
             writeFile(d, "not a folder");
         },
         [](const QString& d) { QFile::remove(d); }, false},
    };
    for (const auto& c : cases) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        writeFile(path("2024-03-06"), R"({"apps":{},"date":"2024-03-06"})");
        Store store = open();
        store.add("a", "A", 1, 12);

        c.block(dir);
        store.flush();
        EXPECT_TRUE(store.dirty()) << c.what;

        c.unblock(dir);
        store.flush();
        EXPECT_FALSE(store.dirty()) << c.what;
        const auto written = decodeDay(readAll(path("2024-03-07")).toStdString());
        ASSERT_TRUE(written.has_value()) << c.what;
        EXPECT_EQ(*written, *store.record("2024-03-07")) << c.what;
        EXPECT_EQ(readAll(path("2024-03-06")),
                  c.neighbourKept ? R"({"apps":{},"date":"2024-03-06"})" : "")
            << c.what;
    }
}

TEST_F(StoreFiles, InvalidUtf8NameDoesNotLoseTheDay) {
    Store store = open();
    store.add("bad", "Bad \xC3 name", 3, 1);
    store.add("good", "Good", 4, 2);
    store.flush();
    EXPECT_FALSE(store.dirty());

    Store again = open();
    const auto day = again.record("2024-03-07");
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->apps.at("bad").name, "Bad \uFFFD name");
    EXPECT_EQ(day->apps.at("bad").seconds, 3);
    EXPECT_EQ(day->apps.at("good").seconds, 4);
}

// A clock corrected after start (for example by NTP) can move today onto a day
// whose file was never loaded. That file is kept, not overwritten.
TEST_F(StoreFiles, FileOfADayNotLoadedIsMovedAsideNotOverwritten) {
    QDir().mkpath(dir);
    const QByteArray earlier =
        R"({"apps":{"x":{"hours":[],"name":"X","seconds":9}},"date":"2024-05-02"})";
    writeFile(path("2024-05-02"), earlier);
    time.set(local(2000, 1, 1, 12));
    Store store = open();

    time.set(local(2024, 5, 2, 12, 30));
    store.add("a", "A", 1, 12);
    store.flush();
    EXPECT_EQ(readAll(path("2024-05-02") + ".replaced-20240502T103000Z"), earlier);
    EXPECT_TRUE(decodeDay(readAll(path("2024-05-02")).toStdString()).has_value());

    // The next day starts with no file: nothing to move aside.
    time.set(local(2024, 5, 3, 0, 1));
    store.add("a", "A", 1, 0);
    store.flush();
    EXPECT_EQ(filesIn(dir).size(), 3);
}

// ---- what reaches the disk, and when ----------------------------------------

// The clock may jump either way between two flushes; no day that changed may be
// left unwritten, and no day that did not change is written (its file may have
// been edited meanwhile).
TEST_F(StoreFiles, FlushWritesEveryDayThatChangedWhateverTheClockSays) {
    QDir().mkpath(dir);
    writeFile(path("2024-03-05"), R"({"apps":{},"date":"2024-03-05"})");
    Store store = open();
    store.add("a", "A", 1, 12);  // 7 March
    time.set(local(2024, 3, 6, 12));
    store.add("a", "A", 2, 12);  // back a day
    time.set(local(2024, 3, 20, 12));
    writeFile(path("2024-03-05"), "edited by hand");
    store.flush();  // two weeks on: neither day is among the last seven
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(decodeDay(readAll(path("2024-03-07")).toStdString())->apps.at("a").seconds, 1);
    EXPECT_EQ(decodeDay(readAll(path("2024-03-06")).toStdString())->apps.at("a").seconds, 2);
    EXPECT_EQ(readAll(path("2024-03-05")), "edited by hand");
    EXPECT_FALSE(QFile::exists(path("2024-03-20")));

    // Later flushes write only what changed since.
    ASSERT_TRUE(QFile::remove(path("2024-03-06")));
    store.add("a", "A", 4, 12);
    store.flush();
    EXPECT_EQ(filesIn(dir), (QStringList{"2024-03-05.json", "2024-03-07.json", "2024-03-20.json"}));
}

TEST_F(StoreFiles, FullDiskKeepsTheDayFileAndTriesAgain) {
    testing_support::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    dir = disk.filePath("data");
    Store store = open();
    store.add("a", "A", 100, 12);
    store.flush();
    const QByteArray good = readAll(path("2024-03-07"));
    ASSERT_FALSE(good.isEmpty());

    ASSERT_TRUE(disk.fill());
    store.add("b", QByteArray(8000, 'b').toStdString(), 1, 12);  // more than fits
    store.flush();
    EXPECT_TRUE(store.dirty());
    EXPECT_EQ(readAll(path("2024-03-07")), good);
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"2024-03-07.json"});

    disk.free();
    store.flush();
    EXPECT_FALSE(store.dirty());
    EXPECT_EQ(decodeDay(readAll(path("2024-03-07")).toStdString()), store.record("2024-03-07"));
}

// Opening a FIFO waits for a writer that never comes (this test's timeout
// catches that). Whatever is not a regular file is treated as unreadable: kept,
// not followed, moved aside before its day is written.
TEST_F(StoreFiles, FifoNamedLikeADayFileIsNeverOpened) {
    const auto fifo = [](const QString& p) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0) << p.toStdString();
    };
    QDir().mkpath(dir);
    fifo(path("2024-03-07"));         // today
    fifo(tmp.path() + "/elsewhere");  // yesterday, through a link
    ASSERT_TRUE(QFile::link(tmp.path() + "/elsewhere", path("2024-03-06")));
    fifo(path("2024-03-05"));  // a day that gets no time
    Store store = open();
    EXPECT_FALSE(store.record("2024-03-07").has_value());
    EXPECT_FALSE(store.record("2024-03-06").has_value());

    store.add("a", "A", 1, 12);
    time.set(local(2024, 3, 6, 12));
    store.add("a", "A", 2, 12);
    time.set(local(2024, 3, 8, 12));
    store.add("a", "A", 3, 12);
    fifo(path("2024-03-08"));  // appears after start
    store.flush();
    EXPECT_FALSE(store.dirty());

    const auto isFifo = [](const QString& p) {
        struct stat info {};
        return ::stat(QFile::encodeName(p).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    };
    const QString aside = ".unreadable-20240308T110000Z";
    EXPECT_TRUE(isFifo(path("2024-03-07") + aside));
    EXPECT_TRUE(isFifo(path("2024-03-08") + aside));
    EXPECT_TRUE(QFileInfo(path("2024-03-06") + aside).isSymLink());
    EXPECT_TRUE(isFifo(tmp.path() + "/elsewhere"));
    EXPECT_TRUE(isFifo(path("2024-03-05")));
    for (const char* day : {"2024-03-06", "2024-03-07", "2024-03-08"}) {
        EXPECT_EQ(decodeDay(readAll(path(day)).toStdString()), store.record(day)) << day;
    }
}

// What a write killed half-way leaves behind goes at the next start, and only
// that: the writer's own names for day files, regular files of this user.
TEST_F(StoreFiles, AbandonedWritesAreRemovedAndNothingElse) {
    QDir().mkpath(dir);
    const QStringList abandoned = {".2024-03-07.json.14nc1ot0dqna5", ".2024-03-01.json.0",
                                   ".2023-12-31.json.3w5e11264sgsf"};
    const QStringList kept = {
        "2024-03-07.json",                  // a day file
        ".2024-03-07.json.",                // no random part
        ".2024-03-07.json.3W5E11264SGSF",   // not the writer's digits
        ".2024-03-07.json.3w5e11264sgsfa",  // longer than any 64-bit number
        ".notes.txt.14nc1ot0dqna5",         // not a day file's
        ".2024-3-7.json.14nc1ot0dqna5",
        "2024-03-07.json.14nc1ot0dqna5",
        ".2024-03-06.json.link",   // a symlink
        ".2024-03-05.json.dir",    // a folder
        ".2024-03-04.json.other",  // another user's, when the test may make one
    };
    for (const QString& name : abandoned + kept) {
        if (name.endsWith(".link") || name.endsWith(".dir")) continue;
        writeFile(dir + "/" + name, "{");
    }
    ASSERT_TRUE(QFile::link(dir + "/2024-03-07.json", dir + "/.2024-03-06.json.link"));
    ASSERT_TRUE(QDir(dir).mkdir(".2024-03-05.json.dir"));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(dir + "/.2024-03-04.json.other"), 65534, 65534), 0);
    }

    Store(false, dir, time.clock()).removeAbandonedWrites();  // writes nowhere: touches nothing
    EXPECT_EQ(QDir(dir)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .size(),
              abandoned.size() + kept.size());

    open().removeAbandonedWrites();
    QStringList left =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected = kept;
    if (::geteuid() != 0) expected.removeAll(".2024-03-04.json.other");
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

// Screen time is personal: other local users must not read it. A mode the
// user chose for a file stays.
TEST_F(StoreFiles, DataFolderAndNewDayFilesArePrivate) {
    const mode_t oldMask = ::umask(022);
    const auto modeOf = [](const QString& p) {
        struct stat info {};
        return ::stat(QFile::encodeName(p).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    Store store = open();  // creates data/ and data/org.example.Test
    QDir().mkpath(dir);
    writeFile(path("2024-03-06"), R"({"apps":{},"date":"2024-03-06"})");
    ASSERT_EQ(::chmod(QFile::encodeName(path("2024-03-06")).constData(), 0644), 0);
    store.add("a", "A", 1, 12);
    time.set(local(2024, 3, 6, 12));
    store.add("a", "A", 1, 12);
    store.flush();
    ::umask(oldMask);

    EXPECT_EQ(modeOf(tmp.path() + "/data"), 0700u);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(path("2024-03-07")), 0600u);
    EXPECT_EQ(modeOf(path("2024-03-06")), 0644u);
}

}  // namespace
}  // namespace vintrel
