/*
 * Runs the usage report on small folders of day files and compares its output, error text and exit
 * status with exact expectations. Most tests call runReport in this process with a clock fixed at
 * the last second of 2024-03-07 UTC, so "today" and "the last 7 days" stay the same whenever the
 * tests run. ReportFolder writes the kDays records into a temporary folder and passes arguments
 * on; the table of Case values feeds one parameterised test, and the later tests add or replace
 * files for status bar output, unreadable files and several computers. The last test starts the
 * built program against the real clock.
 */
#include "Report.h"
#include "vintrel_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <sstream>

namespace vintrel::report {
namespace {

// A week of day files around "today", 2024-03-07 (UTC). Hours are short on
// purpose: a day file may hold fewer than 24.
const std::vector<std::pair<const char*, const char*>> kDays = {
    // Outside the week.
    {"2024-02-20",
     R"({"apps":{"org.z":{"hours":[100],"name":"Z","seconds":100}},"date":"2024-02-20"})"},
    // Names a table cannot show as they are: a line break, and one too wide.
    {"2024-02-21",
     R"({"apps":{"org.long":{"hours":[],"name":"An application with a name much too wide for 40 columns","seconds":7200},)"
     R"("org.nl":{"hours":[],"name":"Two\nlines","seconds":3600}},"date":"2024-02-21"})"},
    // The oldest name of org.a; an extra member is ignored.
    {"2024-03-01",
     R"({"apps":{"org.a":{"hours":[0,0,0,0,0,0,0,0,0,600],"name":"Old A","seconds":600}},"date":"2024-03-01","v":2})"},
    {"2024-03-05",
     R"({"apps":{"org.a":{"hours":[0,0,0,0,0,0,0,0,0,1200],"name":"A","seconds":1200},)"
     R"("org.b":{"hours":[0,0,0,0,0,0,0,0,0,0,1800],"name":"B, Inc.","seconds":1800}},"date":"2024-03-05"})"},
    // Today. org.a and org.c tie: id order decides, not the name.
    {"2024-03-07",
     R"({"apps":{"org.a":{"hours":[0,0,0,0,0,0,0,0,0,3000],"name":"Alpha","seconds":3000},)"
     R"("org.b":{"hours":[0,0,0,0,0,0,0,0,0,0,3600,1800],"name":"Beta 编辑器","seconds":5400},)"
     R"("org.c":{"hours":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,3000],"name":"Ace","seconds":3000},)"
     R"("org.d":{"hours":[30],"name":"\"Q\"","seconds":30}},"date":"2024-03-07"})"},
};

// Replaces the file if it exists, which the status bar test relies on. The assertion needs a void
// function, and it leaves only this helper: a test goes on after a failed open, though it is
// marked as failed.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

// Names of everything in the folder, taken before and after a run to show that reporting leaves it
// alone. System is needed to list the FIFO one test makes, and Hidden would reveal a dot file left
// behind.
QStringList listing(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                               QDir::Hidden);
}

// What one run leaves for a caller to see; the status is the value runReport returned.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Each instance has its own temporary folder, removed with the instance, so a test may overwrite
// or delete days without touching another test.
class ReportFolder {
  public:
    ReportFolder() {
        for (const auto& [day, text] : kDays) writeFile(path(day), text);
    }
    QString dir() const { return tmp_.path(); }
    QString path(const char* day) const { return tmp_.filePath(QString(day) + ".json"); }

    // The clock stands at 23:59:59, the last second of the day, so a slip into the next day would
    // change the results. Only the data folder and formatter are given here; the sync folder and
    // device members keep their defaults, as on a computer without sync.
    Result run(const std::vector<std::string>& arguments) const {
        const DayFormatter formatter(QTimeZone::utc(), [] {
            return QDateTime(QDate(2024, 3, 7), QTime(23, 59, 59), QTimeZone::utc());
        });
        std::ostringstream out, err;
        const int status =
            runReport(arguments, ReportEnvironment{tmp_.path().toStdString(), formatter}, out, err);
        return {status, out.str(), err.str()};
    }

  private:
    QTemporaryDir tmp_;
};

// The defaults describe success, so a case that works gives only its name, arguments and output.
// The name also becomes the last part of the test's name, so it must be unique and consist of
// letters, digits or underscores.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    int status = kOk;
    std::string err = "";
};

// A failing case prints as its name, not as bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ReportOutputTest : public testing::TestWithParam<Case> {};

// Compares both streams whole, so a stray warning on a successful run fails the case just as wrong
// output does. The folder is new for each case, and listing it again shows that no file was added,
// renamed or removed.
TEST_P(ReportOutputTest, PrintsExactly) {
    const Case& c = GetParam();
    ReportFolder folder;
    const QStringList before = listing(folder.dir());
    const Result result = folder.run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(listing(folder.dir()), before);
}

// Ends the error text of each case in the table that expects kUsage.
const std::string kTryHelp = "\nTry 'vintrel-report --help'.\n";

// Today's total is 5400 + 3000 + 3000 + 30 = 11430 seconds, shown as 3 hours 10 minutes with the
// rest dropped; 5400 of that is 47.2%. The week adds the first and the fifth: org.a has 600 + 1200
// + 3000 = 4800 and takes its name from the first. Chinese characters fill two columns, so the
// longest name of today is 11 wide and Alpha gets padded to match. Day columns appear only for
// days with a record, so 2024-03-06 has none, while hours are filled up to 24. An empty range
// prints nothing as a table but keeps the JSON frame and CSV header.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportOutputTest,
    testing::Values(
        Case{"today",
             {},
             "今天  3 小时 10 分\n"
             "Beta 编辑器  1 小时 30 分  47.2%\n"
             "Alpha        50 分钟       26.2%\n"
             "Ace          50 分钟       26.2%\n"
             "\"Q\"          不到 1 分钟    0.3%\n"},
        Case{"weekMergesAndKeepsTheOldestName",
             {"--week"},
             "最近 7 天  4 小时 10 分\n"
             "B, Inc.  2 小时        47.9%\n"
             "Old A    1 小时 20 分  31.9%\n"
             "Ace      50 分钟       20.0%\n"
             "\"Q\"      不到 1 分钟    0.2%\n"},
        Case{"weekJson",
             {"--week", "--json"},
             R"({"from":"2024-03-01","to":"2024-03-07","total":15030,"apps":[)"
             R"({"id":"org.b","name":"B, Inc.","seconds":7200},)"
             R"({"id":"org.a","name":"Old A","seconds":4800},)"
             R"({"id":"org.c","name":"Ace","seconds":3000},)"
             R"({"id":"org.d","name":"\"Q\"","seconds":30}]})"
             "\n"},
        Case{"weekCsv",
             {"--csv", "--week"},
             "id,name,seconds\n"
             "org.b,\"B, Inc.\",7200\n"
             "org.a,Old A,4800\n"
             "org.c,Ace,3000\n"
             "org.d,\"\"\"Q\"\"\",30\n"},
        Case{"rangeCsvPerDayAndHour",
             {"--from", "2024-03-05", "--to=2024-03-07", "--csv", "--days", "--hours"},
             "id,name,seconds,h00,h01,h02,h03,h04,h05,h06,h07,h08,h09,h10,h11,h12,h13,h14,h15,"
             "h16,h17,h18,h19,h20,h21,h22,h23,2024-03-05,2024-03-07\n"
             "org.b,\"B, Inc.\",7200,0,0,0,0,0,0,0,0,0,0,5400,1800,0,0,0,0,0,0,0,0,0,0,0,0,1800,"
             "5400\n"
             "org.a,A,4200,0,0,0,0,0,0,0,0,0,4200,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1200,3000\n"
             "org.c,Ace,3000,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3000,0,0,0,0,0,0,0,0,0,0,3000\n"
             "org.d,\"\"\"Q\"\"\",30,30,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,30\n"},
        Case{"rangeJsonPerDay",
             {"--from=2024-03-04", "--to", "2024-03-05", "--json", "--days"},
             R"({"from":"2024-03-04","to":"2024-03-05","total":3000,"apps":[)"
             R"({"id":"org.b","name":"B, Inc.","seconds":1800,"days":{"2024-03-05":1800}},)"
             R"({"id":"org.a","name":"A","seconds":1200,"days":{"2024-03-05":1200}}]})"
             "\n"},
        Case{"fromRunsThroughToday",
             {"--from", "2024-03-06", "--json"},
             R"({"from":"2024-03-06","to":"2024-03-07","total":11430,"apps":[)"
             R"({"id":"org.b","name":"Beta 编辑器","seconds":5400},)"
             R"({"id":"org.a","name":"Alpha","seconds":3000},)"
             R"({"id":"org.c","name":"Ace","seconds":3000},)"
             R"({"id":"org.d","name":"\"Q\"","seconds":30}]})"
             "\n"},
        Case{"namesMadeFitForATable",
             {"--from", "2024-02-21", "--to", "2024-02-21"},
             "2024-02-21 – 2024-02-21  3 小时\n"
             "An application with a name much too wid…  2 小时  66.7%\n"
             "Two\xEF\xBF\xBDlines                                 1 小时  33.3%\n"},
        Case{"emptyRangeTable", {"--from", "2024-03-02", "--to", "2024-03-04"}, ""},
        Case{"emptyRangeJson",
             {"--from", "2024-03-02", "--to", "2024-03-04", "--json"},
             R"({"from":"2024-03-02","to":"2024-03-04","total":0,"apps":[]})"
             "\n"},
        Case{"emptyRangeCsv", {"--from", "2030-01-01", "--csv", "--days"}, "id,name,seconds\n"},
        Case{"version", {"--version"}, std::string("vintrel-report ") + config::version + "\n"},
        Case{"badDay",
             {"--from", "2024-02-30"},
             "",
             kUsage,
             "vintrel-report: not a day: '2024-02-30' (expected YYYY-MM-DD)" + kTryHelp},
        Case{"dayNotPadded",
             {"--from", "2024-3-05"},
             "",
             kUsage,
             "vintrel-report: not a day: '2024-3-05' (expected YYYY-MM-DD)" + kTryHelp},
        Case{"fromAfterTo",
             {"--from", "2024-03-07", "--to", "2024-03-01"},
             "",
             kUsage,
             "vintrel-report: --from 2024-03-07 is after --to 2024-03-01" + kTryHelp},
        Case{"toAlone",
             {"--to", "2024-03-01"},
             "",
             kUsage,
             "vintrel-report: --to needs --from" + kTryHelp},
        Case{"fromWithoutDay",
             {"--from"},
             "",
             kUsage,
             "vintrel-report: --from needs a day (YYYY-MM-DD)" + kTryHelp},
        Case{"twoOutputs",
             {"--json", "--csv"},
             "",
             kUsage,
             "vintrel-report: --json, --csv and --waybar exclude one another" + kTryHelp},
        Case{"weekAndRange",
             {"--week", "--from", "2024-03-01"},
             "",
             kUsage,
             "vintrel-report: --week and --from/--to exclude one another" + kTryHelp},
        Case{"columnsWithoutMachineOutput",
             {"--days"},
             "",
             kUsage,
             "vintrel-report: --hours and --days go with --json or --csv" + kTryHelp},
        Case{"waybarIsToday",
             {"--waybar", "--week"},
             "",
             kUsage,
             "vintrel-report: --waybar shows today only" + kTryHelp},
        Case{"unknown",
             {"--Week"},
             "",
             kUsage,
             "vintrel-report: unknown argument '--Week'" + kTryHelp}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ReportWaybar, OneLineOfJsonWithTodaysTotalAndTopApplications) {
    ReportFolder folder;
    // More than five applications today, and a name with markup characters.
    writeFile(
        folder.path("2024-03-07"),
        R"({"apps":{"a":{"hours":[],"name":"Tom & <Jerry>","seconds":60},)"
        R"("b":{"hours":[],"name":"B","seconds":120},"c":{"hours":[],"name":"C","seconds":180},)"
        R"("d":{"hours":[],"name":"D","seconds":240},"e":{"hours":[],"name":"E","seconds":300},)"
        R"("f":{"hours":[],"name":"F","seconds":7200}},"date":"2024-03-07"})");
    // The six entries add up to 8100 seconds, hence 2 hours 15 minutes. The tooltip has room for
    // five, longest first, so "a" with its 60 seconds drops out while still counting in the total.
    const Result result = folder.run({"--waybar"});
    ASSERT_EQ(result.status, kOk);
    // The first line break must also be the last character; a status bar reads one JSON object per
    // line.
    ASSERT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line";
    const auto line = nlohmann::json::parse(result.out);
    EXPECT_EQ(line.at("text"), "2 小时 15 分");
    EXPECT_EQ(line.at("tooltip"), "F  2 小时\nE  5 分钟\nD  4 分钟\nC  3 分钟\nB  2 分钟");

    // Leaves the markup name as the only entry so that it reaches the tooltip, where it must
    // arrive escaped. The date "x" differs from the file name, and the day is expected to count
    // all the same.
    writeFile(folder.path("2024-03-07"),
              R"({"apps":{"a":{"hours":[],"name":"Tom & <Jerry>","seconds":60}},"date":"x"})");
    EXPECT_EQ(nlohmann::json::parse(folder.run({"--waybar"}).out).at("tooltip"),
              "Tom &amp; &lt;Jerry&gt;  1 分钟");

    // Nothing recorded yet today: still a line a status bar can read.
    ASSERT_TRUE(QFile::remove(folder.path("2024-03-07")));
    // A total of zero reads as "less than 1 minute", the same words as for a few seconds, and the
    // tooltip is present but empty.
    const auto empty = nlohmann::json::parse(folder.run({"--waybar"}).out);
    EXPECT_EQ(empty.at("text"), "不到 1 分钟");
    EXPECT_EQ(empty.at("tooltip"), "");
}

TEST(ReportUnreadable, NamedOnStderrAndSkipped) {
    ReportFolder folder;
    // Not a day record, a FIFO (reading it would block), a folder.
    writeFile(folder.path("2024-03-02"), R"({"apps":{},"date":7})");
    // Opening a FIFO for reading waits for a writer, and none ever comes here: a report that
    // opened it would hang instead of failing.
    ASSERT_EQ(mkfifo(folder.path("2024-03-03").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.dir()).mkdir("2024-03-04.json"));
    const QStringList before = listing(folder.dir());

    // Builds the expected line for one skipped file, with its full path, since the temporary
    // folder's name differs from run to run.
    const auto message = [&](const char* day, const char* reason) {
        return "vintrel-report: skipped " + folder.path(day).toStdString() + ": " + reason + "\n";
    };
    // Oldest day first, as the report is expected to go through the range. Both runs below cover
    // the same three days and so expect the same text.
    const std::string skipped = message("2024-03-02", "not a day file") +
                                message("2024-03-03", "not a regular file") +
                                message("2024-03-04", "not a regular file");

    // The readable days still count.
    Result result = folder.run({"--from", "2024-03-01", "--to", "2024-03-05", "--csv"});
    EXPECT_EQ(result.status, kOk);
    // org.a has 600 from the first and 1200 from the fifth, which ties with the 1800 of org.b, so
    // the id decides the order.
    EXPECT_EQ(result.out, "id,name,seconds\norg.a,Old A,1800\norg.b,\"B, Inc.\",1800\n");
    EXPECT_EQ(result.err, skipped);

    // Nothing readable: no output, and a status that says so.
    result = folder.run({"--from", "2024-03-02", "--to", "2024-03-04", "--json"});
    // Differs from the empty ranges in the table above, which return kOk: there no file existed
    // for those days, here files existed and none could be read.
    EXPECT_EQ(result.status, kNothingRead);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, skipped);

    // Compares names only, which is enough to notice a bad file set aside under another name or a
    // new one written next to it.
    EXPECT_EQ(listing(folder.dir()), before) << "nothing moved or written";
}

TEST(ReportUnreadable, MissingFolderIsAnEmptyRange) {
    const QTemporaryDir tmp;
    // The real clock will do here, because a folder that does not exist gives the same empty
    // result on any day.
    const DayFormatter formatter(QTimeZone::utc(), systemClock());
    std::ostringstream out, err;
    const std::string missing = tmp.filePath("none").toStdString();
    EXPECT_EQ(runReport({"--csv"}, ReportEnvironment{missing, formatter}, out, err), kOk);
    EXPECT_EQ(out.str(), "id,name,seconds\n");
    EXPECT_EQ(err.str(), "");
    // Reading must not create the folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("none")));
}

// The built program with the app's data folder under XDG_DATA_HOME.
// Several computers: this one's data folder and the others' copies in the
// sync folder, summed; --json adds each one's part.
TEST(ReportDevices, SumsTheComputersAskedFor) {
    // Holds the kDays records, so this computer alone has 11430 seconds today.
    ReportFolder mine;
    QTemporaryDir sync;
    const std::string ownId = "0123456789abcdef0123456789abcdef";
    const QString other = sync.path() + "/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    ASSERT_TRUE(QDir().mkpath(other));
    // Its own copy is not counted twice; a conflict copy not at all.
    ASSERT_TRUE(QDir().mkpath(sync.path() + "/" + QString::fromStdString(ownId)));
    // Far larger than the other figures, so counting this copy of our own data would show at once
    // in the totals below.
    writeFile(sync.path() + "/" + QString::fromStdString(ownId) + "/2024-03-07.json",
              R"({"apps":{"org.a":{"hours":[],"name":"A","seconds":99999}},"date":"2024-03-07"})");
    // Gives the other computer its name, which the JSON shows and --devices accepts; the folder
    // name serves as its id.
    writeFile(other + "/device.json", R"({"name":"Desk"})");
    writeFile(other + "/2024-03-07.json",
              R"({"apps":{"org.a":{"hours":[0,0,0,0,0,0,0,0,0,5],"name":"Their A","seconds":5},)"
              R"("org.x":{"hours":[],"name":"X","seconds":60}},"date":"2024-03-07"})");
    // The 5000 seconds would turn the other computer's 65 into 5065 if a conflict copy were taken
    // for a day.
    writeFile(other + "/2024-03-07.sync-conflict-20240307-101010-ABCDEFG.json",
              R"({"apps":{"org.x":{"hours":[],"name":"X","seconds":5000}},"date":"2024-03-07"})");
    // One second on a day before all but the February records of kDays. It leaves today's figures
    // alone and matters only to the range below.
    writeFile(
        other + "/2024-02-29.json",
        R"({"apps":{"org.a":{"hours":[],"name":"Oldest A","seconds":1}},"date":"2024-02-29"})");

    const DayFormatter formatter(QTimeZone::utc(), [] {
        return QDateTime(QDate(2024, 3, 7), QTime(23, 59, 59), QTimeZone::utc());
    });
    // Like ReportFolder::run, but with the sync folder and this computer's id and name filled in.
    // Without withSync those members keep their defaults, which stands for a computer where sync
    // is not set up.
    const auto run = [&](const std::vector<std::string>& arguments, bool withSync = true) {
        ReportEnvironment environment{mine.dir().toStdString(), formatter};
        if (withSync) {
            environment.syncFolder = sync.path().toStdString();
            environment.deviceId = ownId;
            environment.deviceName = "Laptop";
        }
        std::ostringstream out, err;
        const int status = runReport(arguments, environment, out, err);
        return Result{status, out.str(), err.str()};
    };

    Result all = run({"--devices", "all", "--json", "--hours"});
    EXPECT_EQ(all.status, kOk) << all.err;
    const nlohmann::json json = nlohmann::json::parse(all.out);
    // The other computer adds 5 + 60 = 65 seconds today.
    EXPECT_EQ(json["total"], 11430 + 65);
    // Index 1 because org.b leads with 5400; org.a follows with 3000 from here and 5 from the
    // other computer, now ahead of org.c without a tie.
    EXPECT_EQ(json["apps"][1]["id"], "org.a");
    EXPECT_EQ(json["apps"][1]["seconds"], 3005);
    EXPECT_EQ(json["apps"][1]["name"], "Alpha") << "this computer's on the same day";
    // Hours are summed by position: 3000 and 5 both lie in hour 9.
    EXPECT_EQ(json["apps"][1]["hours"][9], 3005);
    // This computer comes first and carries the "this" mark. The copy under its own id must not
    // appear as a third.
    ASSERT_EQ(json["devices"].size(), 2u);
    EXPECT_EQ(json["devices"][0]["name"], "Laptop");
    EXPECT_EQ(json["devices"][0]["this"], true);
    EXPECT_EQ(json["devices"][0]["total"], 11430);
    EXPECT_EQ(json["devices"][1]["name"], "Desk");
    EXPECT_EQ(json["devices"][1]["id"], "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    EXPECT_EQ(json["devices"][1]["total"], 65);

    // Over a range the oldest day's name wins, whichever computer had it;
    // per-day columns line up across computers.
    Result range = run({"--devices=all", "--csv", "--days", "--from", "2024-02-29"});
    // The total 4806 is 1 + 600 + 1200 + 3005. The first day exists only on the other computer,
    // the next two only on this one, and today on both.
    EXPECT_NE(range.out.find("org.a,Oldest A,4806,1,600,1200,3005\n"), std::string::npos)
        << range.out;
    EXPECT_EQ(range.out.substr(0, range.out.find('\n')),
              "id,name,seconds,2024-02-29,2024-03-01,2024-03-05,2024-03-07");

    // One computer by its name; this one by default.
    EXPECT_EQ(run({"--devices", "Desk", "--waybar"}).out,
              R"({"text":"1 分钟","tooltip":"X  1 分钟\nTheir A  不到 1 分钟"})"
              "\n");
    // With sync set up but no --devices, the output has to equal that of a computer without sync.
    EXPECT_EQ(run({"--waybar"}).out, mine.run({"--waybar"}).out);

    // An unknown name is reported as nothing read rather than as a usage error, and the message
    // repeats the name.
    const Result unknown = run({"--devices", "Phone"});
    EXPECT_EQ(unknown.status, kNothingRead);
    EXPECT_NE(unknown.err.find("no computer named 'Phone'"), std::string::npos) << unknown.err;
    // Asking for other computers without a sync folder must fail and mention the option that sets
    // one, not quietly report this computer alone.
    const Result unset = run({"--devices", "all"}, false);
    EXPECT_EQ(unset.status, kNothingRead);
    EXPECT_NE(unset.err.find("--sync-folder"), std::string::npos) << unset.err;
}

TEST(ReportBinary, ReadsTheAppsDataFolder) {
    const QTemporaryDir home;
    // The program looks for its data under XDG_DATA_HOME in a folder named after the app id, so
    // the files must lie exactly there.
    const QString data = home.filePath(QString("data/") + config::appId);
    ASSERT_TRUE(QDir().mkpath(data));

    QProcess report;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("HOME", home.path());
    // Makes the program's today agree with the UTC date computed below.
    env.insert("TZ", "UTC");
    env.insert("LANG", "C");  // the table's columns do not depend on the locale
    report.setProcessEnvironment(env);

    // Today as the program sees it; around midnight, try again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The program runs on the real clock, so the day file has to be written for the current
        // date, anew on each attempt.
        const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
        writeFile(data + "/" + today + ".json",
                  R"({"apps":{"org.x":{"hours":[],"name":"编辑器","seconds":4000},)"
                  R"("org.y":{"hours":[],"name":"Y","seconds":1000}},"date":")" +
                      today.toUtf8() + "\"}");
        report.start(VINTREL_REPORT_BINARY, {});
        ASSERT_TRUE(report.waitForFinished(10000));
        // If midnight passed during the run, the program may have looked for a day without a file,
        // so its output proves nothing and the next attempt writes the new day.
        if (QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate) != today) continue;
        EXPECT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
        // 4000 + 1000 = 5000 seconds is 1 hour 23 minutes and 20 seconds, with the seconds
        // dropped; 4000 of 5000 is 80%. The three wide characters take six columns, so Y is padded
        // by five more to line up.
        EXPECT_EQ(report.readAllStandardOutput().toStdString(),
                  "今天  1 小时 23 分\n"
                  "编辑器  1 小时 6 分  80.0%\n"
                  "Y       16 分钟      20.0%\n");
        return;
    }
    // Reached only if the date changed during both attempts, since a run within one day returns
    // above.
    FAIL() << "the day changed twice";
}

}  // namespace
}  // namespace vintrel::report
