// The sync folder against real files: this computer's copy of its day files,
// written at the store's flush, and the other computers' days, read only.

#include "DayCodec.h"
#include "Store.h"
#include "SyncFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace vintrel {
namespace {

// Minutes and seconds are zero and the zone is the system's, so the date and hour given are the
// local ones wherever the tests run.
QDateTime local(int y, int m, int d, int h) {
    return QDateTime(QDate(y, m, d), QTime(h, 0), QTimeZone::systemTimeZone());
}

using testing_support::readAll;
using testing_support::writeFile;

// Hidden names are listed too, so a dot-named temporary file left behind makes a comparison fail.
// Sorting by name lets the tests compare with a literal list.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Puts all the seconds in hour 10 and runs the record through the real encoder, so the files hold
// what the codec writes. The key goes inside the record, apart from the file name the caller
// picks, so a test can make the two disagree.
QByteArray day(const char* key, const char* id, int64_t seconds, const char* name = "App") {
    DayRecord record{key, {}};
    AppEntry entry{name, seconds, std::vector<int64_t>(24, 0)};
    entry.hours[10] = seconds;
    record.apps.emplace(id, entry);
    return QByteArray::fromStdString(encodeDay(record));
}

// Nanoseconds are kept as well, because a file rewritten within the same second would otherwise
// look untouched.
struct Mtime {
    int64_t sec, nsec;
    bool operator==(const Mtime&) const = default;
};
Mtime mtimeOf(const QString& path) {
    // Zeroed first, so a path that cannot be examined gives {0, 0} and not leftover stack values.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

TEST(SyncDeviceId, IsStableHexAndTellsMachinesAndUsersApart) {
    // The calls below change one argument at a time, so each of the three is shown to matter by
    // itself: the user number 1000 to 1001, the last digit of the machine's string, then the
    // application name.
    const std::string id = sync::deviceId("org.vintrel.Vintrel", "3d1219c7c4c5404a", 1000);
    EXPECT_TRUE(sync::isDeviceId(id)) << id;
    EXPECT_EQ(id, sync::deviceId("org.vintrel.Vintrel", "3d1219c7c4c5404a", 1000));
    EXPECT_NE(id, sync::deviceId("org.vintrel.Vintrel", "3d1219c7c4c5404a", 1001));
    EXPECT_NE(id, sync::deviceId("org.vintrel.Vintrel", "3d1219c7c4c5404b", 1000));
    EXPECT_NE(id, sync::deviceId("org.example.Other", "3d1219c7c4c5404a", 1000));
    // The machine's string must not show through in an id, since ids of this form name folders
    // that other computers can see.
    EXPECT_EQ(id.find("3d1219c7"), std::string::npos);
}

// ---- this computer's copy ----------------------------------------------------

class SyncMirror : public ::testing::Test {
  protected:
    // The order of these members matters: the paths below are built from tmp.path(), and mine from
    // root, as the fixture is constructed.
    QTemporaryDir tmp;
    QString data = tmp.path() + "/data";
    QString root = tmp.path() + "/sync";
    QString mine = root + "/0123456789abcdef0123456789abcdef";
    // Shared with the clock of each Store made here, so assigning to *now moves the time for a
    // Store that already exists.
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(local(2024, 3, 7, 12));

    // Each call opens a new Store over the same data folder, which is how a test plays a restart.
    std::unique_ptr<Store> store() {
        return std::make_unique<Store>(true, data, [now = now] { return *now; });
    }
    // Only the sync root is made. The folder in mine is left out, so its appearance shows that the
    // flush made it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root)); }
};

TEST_F(SyncMirror, EachFlushCopiesTheDaysItWritesAndOnlyThose) {
    auto s = store();
    s->setMirror(mine, "Laptop");
    s->add("org.example.Editor", "Editor", 60, 10);
    *now = local(2024, 3, 8, 9);
    // The day comes from the clock, so this lands on 2024-03-08 and the 60 seconds before it on
    // 2024-03-07. One flush has to bring both days to the copy.
    s->add("org.example.Editor", "Editor", 30, 9);
    s->flush();
    EXPECT_EQ(entries(mine), (QStringList{"2024-03-07.json", "2024-03-08.json", "device.json"}));
    for (const char* name : {"/2024-03-07.json", "/2024-03-08.json"})
        EXPECT_EQ(readAll(mine + name), readAll(data + name)) << name;
    EXPECT_EQ(readAll(mine + "/device.json"), R"({"name":"Laptop"})");
    // Qt's permission flags are hexadecimal digits, not octal: 0x0070 covers the group and 0x0007
    // everyone else.
    EXPECT_EQ(QFile::permissions(mine + "/2024-03-08.json") & 0x0077, 0) << "private like the data";

    // A minute later only today changed: yesterday's copy stays as it was.
    const Mtime yesterday = mtimeOf(mine + "/2024-03-07.json");
    ::usleep(20'000);
    s->add("org.example.Editor", "Editor", 1, 9);
    s->flush();
    // Equal content would not prove this, as a rewrite with the same bytes looks alike. The pause
    // before the flush gives a rewrite a later time to be caught by.
    EXPECT_EQ(mtimeOf(mine + "/2024-03-07.json"), yesterday);
    EXPECT_EQ(readAll(mine + "/2024-03-08.json"), readAll(data + "/2024-03-08.json"));
    // A name the user gave the computer stays.
    writeFile(mine + "/device.json", R"({"name":"Work laptop"})");
    // Another change and flush give the Store a chance to write "Laptop" again; the name already
    // in the file has to win over the one passed to setMirror().
    s->add("org.example.Editor", "Editor", 1, 9);
    s->flush();
    EXPECT_EQ(sync::readDeviceName(mine), "Work laptop");
}

TEST_F(SyncMirror, AFolderSetLaterGetsTheHistoryAndAGoneFolderIsNotMadeButCaughtUp) {
    // Days written before there was a sync folder, one of them damaged.
    ASSERT_TRUE(QDir().mkpath(data));
    // These files are in place before the Store is made, so no add() ever marks their days as
    // changed. Copying changed days alone would miss them.
    writeFile(data + "/2023-11-02.json", day("2023-11-02", "org.old", 500));
    writeFile(data + "/2024-03-06.json", day("2024-03-06", "org.a", 200));
    writeFile(data + "/2024-03-05.json", "{\"apps\":");
    auto s = store();

    // The sync folder is not there (a drive not mounted): nothing is made,
    // nothing lost.
    const QString absentRoot = tmp.path() + "/unmounted";
    // The missing part is the parent of this computer's folder. That is what tells an absent drive
    // from a first use, where the root exists and only the folder in it has to be made.
    s->setMirror(absentRoot + "/0123456789abcdef0123456789abcdef", "PC");
    s->add("org.a", "A", 10, 10);
    s->flush();
    EXPECT_FALSE(QFileInfo::exists(absentRoot));

    // The same Store now gets a folder that exists. The seconds of 2024-03-07 were flushed while
    // there was nowhere to copy them, so they too must be caught up although nothing was added
    // since.
    s->setMirror(mine, "PC");
    s->flush();
    // 2024-03-05 is missing from the list because its JSON breaks off: a damaged day is not handed
    // on to the other computers.
    EXPECT_EQ(entries(mine), (QStringList{"2023-11-02.json", "2024-03-06.json", "2024-03-07.json",
                                          "device.json"}));
    EXPECT_EQ(readAll(mine + "/2023-11-02.json"), readAll(data + "/2023-11-02.json"));
    EXPECT_EQ(readAll(mine + "/2024-03-07.json"), readAll(data + "/2024-03-07.json"));

    // At the next start, copies that are current are left alone; one that
    // is missing or older comes back.
    QFile::remove(mine + "/2024-03-06.json");
    const Mtime old = mtimeOf(mine + "/2023-11-02.json");
    // Nothing is added to this Store, so what the next flush copies can only come from comparing
    // the two folders.
    s = store();
    s->setMirror(mine, "PC");
    s->flush();
    EXPECT_TRUE(QFileInfo::exists(mine + "/2024-03-06.json"));
    EXPECT_EQ(mtimeOf(mine + "/2023-11-02.json"), old);
}

// ---- the other computers' days ---------------------------------------------

class SyncOthers : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString root = tmp.path();
    // Has the same form as the ids of the other folders, so only its value keeps this computer's
    // folder out of the results.
    const std::string own = "0123456789abcdef0123456789abcdef";
    const QString a = root + "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    const QString b = root + "/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    QStringList warnings;
    // Declared after root, own and warnings because its initializer uses the first two and its
    // callback appends to the third.
    sync::OtherDevices others{root, own, [this](const QString& m) { warnings << m; }};
    // The days shown, passed to reload() as the window. Despite the name there are three of them.
    const std::vector<std::string> week = {"2024-03-05", "2024-03-06", "2024-03-07"};

    void SetUp() override {
        for (const QString& folder : {a, b, root + "/" + QString::fromStdString(own)})
            ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Gives -1 when the day or the app is absent, which keeps "not read" apart from a count of 0.
    // The device is a position in devices(), and at() throws if there are fewer.
    int64_t seconds(size_t device, const char* key, const char* id) const {
        const auto& days = others.devices().at(device).days;
        const auto d = days.find(key);
        if (d == days.end()) return -1;
        const auto app = d->second.apps.find(std::string_view(id));
        return app == d->second.apps.end() ? -1 : app->second.seconds;
    }
};

TEST_F(SyncOthers, ReadsTheOtherComputersDaysShownAndNothingElse) {
    // A good file for a day in the window, so it would be read if the folder were not this
    // computer's own.
    writeFile(root + "/" + QString::fromStdString(own) + "/2024-03-07.json",
              day("2024-03-07", "org.mine", 1));
    writeFile(a + "/device.json", R"({"name":"Desktop"})");
    writeFile(a + "/2024-03-07.json", day("2024-03-07", "org.a", 300));
    // A file counts for the day its name says.
    writeFile(a + "/2024-03-06.json", day("2024-03-01", "org.a", 60));
    writeFile(a + "/2024-02-01.json", day("2024-02-01", "org.a", 9999));  // not shown
    writeFile(b + "/2024-03-05.json", day("2024-03-05", "org.b", 40));
    // What sync tools leave beside the files, and folders that are no computer.
    for (const char* name : {"/.syncthing.2024-03-07.json.tmp",
                             "/2024-03-07.sync-conflict-20240307-120000-ABCDEFG.json",
                             "/~syncthing~2024-03-07.json.tmp", "/.~lock.2024-03-07.json#"})
        writeFile(a + name, day("2024-03-07", "org.tmp", 7777));
    ASSERT_TRUE(QDir().mkpath(root + "/.stfolder"));
    // The inner folder has a name shaped like an id but lies one level down, so it shows that only
    // direct children of the root are taken as computers.
    ASSERT_TRUE(QDir().mkpath(root + "/.stversions/cccccccccccccccccccccccccccccccc"));

    EXPECT_TRUE(others.reload(week));
    ASSERT_EQ(others.devices().size(), 2u);
    EXPECT_EQ(others.devices()[0].name, "Desktop");
    EXPECT_EQ(others.devices()[1].name, "bbbbbbbb") << "no device.json: the id's start";
    EXPECT_EQ(seconds(0, "2024-03-07", "org.a"), 300);
    EXPECT_EQ(seconds(0, "2024-03-06", "org.a"), 60);
    EXPECT_EQ(seconds(0, "2024-03-07", "org.tmp"), -1);
    // Two days, 03-06 and 03-07: neither the February file nor those the sync tools left added
    // one.
    EXPECT_EQ(others.devices()[0].days.size(), 2u);
    EXPECT_EQ(seconds(1, "2024-03-05", "org.b"), 40);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(others.folders(), (QStringList{root, a, b}));

    const uint64_t revision = others.revision();
    // A second pass over unchanged files returns false and leaves the revision alone, so a caller
    // can use either to skip work.
    EXPECT_FALSE(others.reload(week)) << "nothing changed";
    EXPECT_EQ(others.revision(), revision);
}

TEST_F(SyncOthers, ADamagedFileIsSkippedNamedOnceAndLeftAsItIs) {
    writeFile(a + "/2024-03-07.json", day("2024-03-07", "org.a", 300));
    writeFile(a + "/2024-03-06.json", day("2024-03-06", "org.a", 100));
    ASSERT_TRUE(others.reload(week));

    // Half synced by a tool that writes in place, then a damaged file of a day
    // never read well.
    const QByteArray half = day("2024-03-07", "org.a", 360).left(30);
    writeFile(a + "/2024-03-07.json", half);
    writeFile(a + "/2024-03-05.json", "not json");
    others.reload(week);
    EXPECT_EQ(seconds(0, "2024-03-07", "org.a"), 300) << "what it held when last read well";
    EXPECT_EQ(seconds(0, "2024-03-05", "org.a"), -1);
    // One warning for each of the two damaged files. The pass after this finds the same files
    // unchanged and must not add to the list.
    EXPECT_EQ(warnings.size(), 2) << warnings.join('\n').toStdString();
    others.reload(week);
    EXPECT_EQ(warnings.size(), 2) << "each named once";
    // The reader leaves the damaged bytes alone, since the sync tool may still be writing the
    // file.
    EXPECT_EQ(readAll(a + "/2024-03-07.json"), half);
    EXPECT_EQ(entries(a), (QStringList{"2024-03-05.json", "2024-03-06.json", "2024-03-07.json"}));

    // The rest arrives.
    writeFile(a + "/2024-03-07.json", day("2024-03-07", "org.a", 360));
    // A day that failed before is read again once its file changes, and 360 takes the place of the
    // 300 that was kept.
    EXPECT_TRUE(others.reload(week));
    EXPECT_EQ(seconds(0, "2024-03-07", "org.a"), 360);
}

TEST_F(SyncOthers, AComputerWhoseFolderGoesIsDroppedAndADayOutOfTheWindowToo) {
    writeFile(a + "/2024-03-05.json", day("2024-03-05", "org.a", 50));
    writeFile(b + "/2024-03-07.json", day("2024-03-07", "org.b", 70));
    ASSERT_TRUE(others.reload(week));
    ASSERT_EQ(others.devices().size(), 2u);

    // Unlike a damaged file, whose last good content stays, a folder that is gone takes its
    // computer's days with it.
    ASSERT_TRUE(QDir(b).removeRecursively());
    EXPECT_TRUE(others.reload(week));
    ASSERT_EQ(others.devices().size(), 1u);
    EXPECT_EQ(others.devices()[0].id, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

    // The next day: 03-05 leaves the days shown.
    EXPECT_TRUE(others.reload({"2024-03-06", "2024-03-07", "2024-03-08"}));
    EXPECT_TRUE(others.devices()[0].days.empty());

    ASSERT_TRUE(QDir(root).removeRecursively());
    // A missing root is not an error: the list empties, and the pass reports that as a change.
    EXPECT_TRUE(others.reload(week));
    EXPECT_TRUE(others.devices().empty());
}

}  // namespace
}  // namespace vintrel
