/*
 * Checks what StatsModel shows for today, the past seven days and the hours of the day, and how it
 * handles pausing, starting at login, other computers and the data folder. Most tests write any
 * day files first, call start() so that a new store loads them, add seconds through store(), and
 * call refresh() before reading the rows. The clock given to the store and tracker reads the
 * fixture's `now`, so a test changes the day by assigning it. Rows are mostly compared as id and
 * seconds in list order, which also checks that larger totals come first.
 */
#include "FakePlatform.h"
#include "StatsModel.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vintrel {
namespace {

using platform::FakeIcons;
using platform::FakeLoginItem;
using platform::FakeUrlOpener;

// The test binary runs with TZ=Asia/Shanghai.
QDateTime at(int day, int h = 12, int m = 0) {
    // No zone is given, so this is local time, and the day it falls on depends on the zone of the
    // process.
    return QDateTime(QDate(2024, 3, day), QTime(h, m));
}

// A model over a store loaded from day files written into a temporary folder.
struct ModelFixture : ::testing::Test {
    // Members are destroyed from last to first: the model goes before the tracker, login item and
    // opener it was built with, and the folder goes last.
    QTemporaryDir dir;
    QDateTime now = at(7);
    std::shared_ptr<FakeIcons> icons = std::make_shared<FakeIcons>();
    FakeLoginItem login;
    FakeUrlOpener opener;
    std::unique_ptr<Tracker> tracker;
    std::unique_ptr<StatsModel> model;

    void writeDay(const QString& key, const QByteArray& json) {
        QFile f(dir.path() + "/" + key + ".json");
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    void start() {
        // Captures the fixture, not the time, so assigning `now` after start() takes effect at the
        // next reading.
        Clock clock = [this] { return now; };
        model.reset();  // it refers to the tracker being replaced
        // The store reads the folder as it is built, so day files have to be written before
        // start(). Two of the sources are null: the seconds in these tests come from day files and
        // store().add().
        tracker = std::make_unique<Tracker>(std::make_unique<Store>(true, dir.path(), clock),
                                            Tracker::Sources{nullptr, nullptr, icons}, std::nullopt,
                                            clock);
        model = std::make_unique<StatsModel>(*tracker, login, opener);
    }
    Store& store() { return tracker->store(); }
    // Keeps the order of the list and drops names and icons, which tests check separately.
    static std::vector<std::pair<std::string, int64_t>> rows(const std::vector<AppStat>& list) {
        std::vector<std::pair<std::string, int64_t>> out;
        for (const AppStat& s : list) out.emplace_back(s.id, s.seconds);
        return out;
    }
};

using Rows = std::vector<std::pair<std::string, int64_t>>;

// The only file is five days before `now`, so the week has a row while every figure for today is
// empty or zero.
TEST_F(ModelFixture, NoRecordTodayStillShowsTheWeek) {
    writeDay("2024-03-02",
             R"({"apps":{"a.b":{"hours":[],"name":"A","seconds":300}},"date":"2024-03-02"})");
    start();
    EXPECT_TRUE(model->today().empty());
    EXPECT_EQ(model->hourBars(), StatsModel::HourBars{});
    EXPECT_EQ(model->todayTotal(), 0);
    EXPECT_EQ(rows(model->week()), (Rows{{"a.b", 300}}));
}

// With `now` on 7 March the window runs from 1 to 7 March. For a.b that gives 100 + 50 = 150,
// without the 999 of 29 February.
TEST_F(ModelFixture, WeekSumsSevenDaysUnderTheOldestNameAndIncludesToday) {
    writeDay("2024-02-29",  // eight days back: outside the window
             R"({"apps":{"a.b":{"hours":[],"name":"Too old","seconds":999}},"date":"2024-02-29"})");
    writeDay(
        "2024-03-01",
        R"({"apps":{"a.b":{"hours":[],"name":"Old name","seconds":100}},"date":"2024-03-01"})");
    // A day inside the window without applications must add nothing and not disturb the sums.
    writeDay("2024-03-04", R"({"apps":{},"date":"2024-03-04"})");
    start();
    store().add("a.b", "New name", 50, 12);
    store().add("c.d", "Only today", 120, 12);
    model->refresh();

    EXPECT_EQ(rows(model->week()), (Rows{{"a.b", 150}, {"c.d", 120}}));
    EXPECT_EQ(model->week()[0].name, "Old name");
    EXPECT_EQ(model->week()[1].name, "Only today");
    // The order is the reverse of the week's, because only today's 50 seconds of a.b count here.
    EXPECT_EQ(rows(model->today()), (Rows{{"c.d", 120}, {"a.b", 50}}));
    EXPECT_EQ(model->today()[1].name, "New name");
}

// Rows gathered by their seconds alone would lose one of the two. The order between equals is left
// open, so the last two rows are checked by seconds and not by id.
TEST_F(ModelFixture, EqualSecondsKeepBothRows) {
    start();
    store().add("z.last", "Z", 60, 9);
    store().add("a.first", "A", 60, 9);
    store().add("m.big", "M", 61, 9);
    model->refresh();
    ASSERT_EQ(model->today().size(), 3u);
    EXPECT_EQ(model->today()[0].id, "m.big");
    EXPECT_EQ(model->today()[1].seconds, 60);
    EXPECT_EQ(model->today()[2].seconds, 60);
}

TEST_F(ModelFixture, TotalComesFromSecondsAndBarsFromHours) {
    // Hours that do not add up to the total, and one entry with only three hours.
    writeDay("2024-03-07", R"({"apps":{
        "a.b":{"hours":[0,0,0,0,0,0,0,0,0,10,20,0,0,0,0,0,0,0,0,0,0,0,0,5],"name":"A","seconds":100},
        "c.d":{"hours":[1,2,3],"name":"C","seconds":7}},"date":"2024-03-07"})");
    start();
    // 100 + 7 from the seconds fields; the hours would give only 35 + 6 = 41.
    EXPECT_EQ(model->todayTotal(), 107);
    StatsModel::HourBars expected{};
    expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[9] = 10, expected[10] = 20;
    expected[23] = 5;
    EXPECT_EQ(model->hourBars(), expected);

    store().add("c.d", "C", 4, 22);  // beyond the short entry's end
    model->refresh();
    EXPECT_EQ(model->hourBars()[22], 4);
    EXPECT_EQ(model->todayTotal(), 111);
}

TEST_F(ModelFixture, PauseShowsAtOnceAfterRefresh) {
    start();
    EXPECT_FALSE(model->paused());
    // The change is made on the tracker, so the model learns of it only by reading the tracker
    // again.
    tracker->setPaused(!tracker->isPaused());
    model->refresh();
    EXPECT_TRUE(model->paused());
}

TEST_F(ModelFixture, MidnightStartsANewTodayAndMovesTheWeek) {
    writeDay("2024-03-01",
             R"({"apps":{"old.app":{"hours":[],"name":"Old","seconds":10}},"date":"2024-03-01"})");
    now = at(7, 23, 59);
    start();
    store().add("a.b", "A", 30, 23);
    model->refresh();
    EXPECT_EQ(rows(model->today()), (Rows{{"a.b", 30}}));
    EXPECT_EQ(rows(model->week()), (Rows{{"a.b", 30}, {"old.app", 10}}));

    // The window is now 2 to 8 March. The 30 seconds of a.b leave today but stay in the week as
    // yesterday's.
    now = at(8, 0, 0);
    model->refresh();
    EXPECT_TRUE(model->today().empty());
    EXPECT_EQ(model->todayTotal(), 0);
    EXPECT_EQ(model->hourBars(), StatsModel::HourBars{});
    EXPECT_EQ(rows(model->week()), (Rows{{"a.b", 30}})) << "2024-03-01 left the window";
}

TEST_F(ModelFixture, NamesAreConvertedOnlyWhenTheyChange) {
    start();
    store().add("a.b", std::string(1'000'000, 'a'), 5, 1);
    store().add("c.d", "C", 1, 1);
    model->refresh();
    // Holding these copies keeps the old text in memory, so a fresh conversion cannot land at the
    // same address and pass as shared.
    const QString today = model->today()[0].name, week = model->week()[0].name;
    ASSERT_EQ(today.size(), 1'000'000);

    // Seconds for both, same names: the rows keep their text as it was.
    store().add("a.b", std::string(1'000'000, 'a'), 1, 1);
    // c.d rises to 11 seconds against 6 for a.b, so the rows swap places and the text has to move
    // with its application.
    store().add("c.d", "C", 10, 1);
    model->refresh();
    ASSERT_EQ(model->today()[1].id, "a.b");
    EXPECT_TRUE(model->today()[1].name.isSharedWith(today));
    EXPECT_TRUE(model->week()[1].name.isSharedWith(week));

    // No earlier day lists a.b, so today's name is also the oldest in the week and both lists
    // change.
    store().add("a.b", "Short", 1, 1);
    model->refresh();
    EXPECT_EQ(model->today()[1].name, "Short");
    EXPECT_EQ(model->week()[1].name, "Short");
}

// A new day makes the rows again in the storage of the old ones.
TEST_F(ModelFixture, RowsMadeAgainAtMidnightReadAsNewAndLeaveCopiesAlone) {
    // Empty, long, non-Latin and broken names, so that old storage is reused for text both longer
    // and shorter than before.
    const std::vector<std::string> names = {"Editor",
                                            "",
                                            "Редактор",
                                            "\xE7\xBC\x96\xE8\xBE",  // the last character cut short
                                            "bad \xFF byte",
                                            std::string(5000, 'L'),
                                            "x"};
    now = at(7, 23, 59);
    start();
    // The first day gives the names in reverse: app0 gets "x" and app6 gets "Editor". Only app3,
    // in the middle, has the same name on both days.
    for (size_t i = 0; i < names.size(); ++i)
        store().add("app" + std::to_string(i), names[names.size() - 1 - i], int64_t(i) + 1, 23);
    model->refresh();
    // These copies may share text with the model's rows, so writing new names over the old storage
    // must not reach them.
    const std::vector<AppStat> before = model->today();

    // The next day lists the same applications under other names.
    now = at(8, 0, 0);
    for (size_t i = 0; i < names.size(); ++i)
        store().add("app" + std::to_string(i), names[i], int64_t(i) + 1, 0);
    model->refresh();
    ASSERT_EQ(model->today().size(), names.size());
    for (const AppStat& row : model->today()) {
        // Rows are sorted by seconds, so the index comes from the digits after "app" and not from
        // the position.
        const size_t i = std::stoul(row.id.substr(3));
        EXPECT_EQ(row.name, QString::fromStdString(names[i])) << row.id;
    }
    for (const AppStat& row : before) {
        const size_t i = std::stoul(row.id.substr(3));
        EXPECT_EQ(row.name, QString::fromStdString(names[names.size() - 1 - i])) << row.id;
    }
    // The week keeps the oldest names, which were yesterday's.
    for (const AppStat& row : model->week()) {
        const size_t i = std::stoul(row.id.substr(3));
        EXPECT_EQ(row.name, QString::fromStdString(names[names.size() - 1 - i])) << row.id;
    }
}

TEST_F(ModelFixture, RowsCarryIconsWhenFound) {
    // A null QIcon still counts as found: the test is whether the optional holds a value, not
    // whether the icon has a picture.
    icons->installed["a.b"] = QIcon();
    start();
    store().add("a.b", "A", 5, 1);
    store().add("no.icon", "N", 1, 1);
    model->refresh();
    ASSERT_EQ(model->today().size(), 2u);
    EXPECT_TRUE(model->today()[0].icon.has_value());
    EXPECT_FALSE(model->today()[1].icon.has_value());
}

TEST_F(ModelFixture, ToggleLoginReportsTheStatusReadAfterTheChange) {
    // Without statusAfter the fake's status follows the request; a value there is what it reports
    // instead. An empty failWith lets the change succeed.
    const struct Case {
        const char* what;
        bool enabledBefore;
        std::optional<bool> statusAfter;
        QString failWith;
        bool enabledAfter;
        QString message;
    } cases[] = {
        {"register", false, std::nullopt, {}, true, "已设置开机启动"},
        {"unregister", true, std::nullopt, {}, false, "已取消开机启动"},
        {"registered but not enabled", false, false, {}, false, "已取消开机启动"},
        {"failure", false, std::nullopt, "Permission denied", false,
         "开机启动设置失败：Permission denied"},
    };
    for (const Case& c : cases) {
        // Assigned in place, so the model left from the previous case still refers to a living
        // object until start() replaces it.
        login = FakeLoginItem{};
        login.enabled = c.enabledBefore;
        login.statusAfterChange = c.statusAfter;
        login.failWith = c.failWith;
        start();
        EXPECT_EQ(model->loginEnabled(), c.enabledBefore) << c.what;
        model->toggleLogin();
        EXPECT_EQ(model->loginEnabled(), c.enabledAfter) << c.what;
        EXPECT_EQ(model->message(), c.message) << c.what;
        model->refresh();
        EXPECT_EQ(model->message(), c.message) << c.what << ": kept through refreshes";
    }
}

// All computers: this one's store plus the other computers' days from a sync
// folder, with the sums made as the report makes them.
TEST_F(ModelFixture, AllDevicesSumsEveryFigureAndTheOldestNameWins) {
    writeDay("2024-03-07",
             R"({"apps":{"a.b":{"hours":[0,0,0,0,0,0,0,0,0,0,100],"name":"Mine","seconds":100}},)"
             R"("date":"2024-03-07"})");
    start();
    QTemporaryDir sync;
    const QString other = sync.path() + "/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    ASSERT_TRUE(QDir().mkpath(other));
    // Opening with WriteOnly truncates, so a second put() for the same day replaces that day's
    // figures.
    const auto put = [&](const char* key, const char* apps) {
        QFile f(other + "/" + key + ".json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("{\"apps\":") + apps + ",\"date\":\"" + key + "\"}");
    };
    put("2024-03-07",
        R"({"a.b":{"hours":[0,0,0,0,0,0,0,0,0,0,20,5],"name":"Theirs","seconds":25},)"
        R"("c.d":{"hours":[0,0,0,0,0,0,0,0,0,0,0,300],"name":"Viewer","seconds":300}})");
    put("2024-03-02", R"({"a.b":{"hours":[],"name":"Old name","seconds":1000}})");
    sync::OtherDevices others(sync.path(), "0123456789abcdef0123456789abcdef", nullptr);
    ASSERT_TRUE(others.reload(Store::recentDayKeys(7, store().dayFormatter())));

    // The model keeps the pointer, so what later reload() calls bring in shows after a refresh.
    model->setOtherDevices(&others);
    EXPECT_TRUE(model->hasOtherDevices());
    EXPECT_FALSE(model->showsAllDevices()) << "this computer until the user chooses";
    EXPECT_EQ(model->todayTotal(), 100);

    // The lists change at once, without refresh(). Today a.b has 100 + 25 = 125, and with 300 for
    // c.d the total is 425.
    model->setAllDevices(true);
    EXPECT_EQ(rows(model->today()), (Rows{{"c.d", 300}, {"a.b", 125}}));
    EXPECT_EQ(model->today()[1].name, "Mine") << "this computer's name on the same day";
    EXPECT_EQ(model->todayTotal(), 425);
    StatsModel::HourBars bars{};
    // Hour 10 is 100 + 20, and hour 11 is 5 + 300.
    bars[10] = 120;
    bars[11] = 305;
    EXPECT_EQ(model->hourBars(), bars);
    // 125 from today plus the other computer's 1000 from 2 March.
    EXPECT_EQ(rows(model->week()), (Rows{{"a.b", 1125}, {"c.d", 300}}));
    EXPECT_EQ(model->week()[0].name, "Old name") << "the oldest day's, whoever's it is";

    // Seconds recorded here go into the sums as they come.
    store().add("a.b", "Mine", 200, 11);
    store().add("e.f", "New", 5, 11);
    model->refresh();
    EXPECT_EQ(rows(model->today()), (Rows{{"a.b", 325}, {"c.d", 300}, {"e.f", 5}}));
    EXPECT_EQ(model->todayTotal(), 630);
    // 305 from before plus the 200 and 5 just added.
    EXPECT_EQ(model->hourBars()[11], 510);

    // The other computer's files change: the next refresh has them.
    put("2024-03-07", R"({"c.d":{"hours":[],"name":"Viewer","seconds":400}})");
    ASSERT_TRUE(others.reload(Store::recentDayKeys(7, store().dayFormatter())));
    model->refresh();
    // a.b loses the 25 that the replaced file held: 325 - 25 = 300. Old figures must not linger in
    // the sums.
    EXPECT_EQ(rows(model->today()), (Rows{{"c.d", 400}, {"a.b", 300}, {"e.f", 5}}));

    // Back to this computer: its own figures, as a computation from its
    // records alone gives them.
    model->setAllDevices(false);
    EXPECT_EQ(rows(model->today()), (Rows{{"a.b", 300}, {"e.f", 5}}));
    EXPECT_EQ(model->todayTotal(), 305);
    // The 1000 seconds of 2 March belong to the other computer, so they leave the week too.
    EXPECT_EQ(rows(model->week()), (Rows{{"a.b", 300}, {"e.f", 5}}));

    // The other computer's folder goes: all computers is this one again.
    model->setAllDevices(true);
    ASSERT_TRUE(QDir(other).removeRecursively());
    ASSERT_TRUE(others.reload(Store::recentDayKeys(7, store().dayFormatter())));
    model->refresh();
    EXPECT_FALSE(model->hasOtherDevices());
    EXPECT_TRUE(model->allDevices()) << "the choice is kept";
    EXPECT_EQ(rows(model->today()), (Rows{{"a.b", 300}, {"e.f", 5}}));
    EXPECT_EQ(model->todayTotal(), 305);
}

TEST(StatsModelDataFolder, CreatedAndOpenedAlsoWhenTheStoreDoesNotPersist) {
    QTemporaryDir base;
    // Neither level below the temporary folder exists yet, so opening has to create the whole
    // path.
    const QString dir = base.path() + "/data/org.vintrel.Vintrel";
    Clock clock = [] { return at(7); };
    Tracker tracker(std::make_unique<Store>(false, dir, clock), {}, std::nullopt, clock);
    FakeLoginItem login;
    FakeUrlOpener opener;
    StatsModel model(tracker, login, opener);
    EXPECT_FALSE(QFileInfo::exists(dir));
    model.openDataFolder();
    EXPECT_TRUE(QFileInfo(dir).isDir());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(dir));
    EXPECT_EQ(model.message(), std::nullopt);

    // Nothing could open it: the message line shows where it is.
    opener.succeeds = false;
    // The folder exists by now, so only the opener's failure can set the message.
    model.openDataFolder();
    EXPECT_EQ(model.message(), dir);
}

}  // namespace
}  // namespace vintrel
