// Two computers on one machine, kept in step by two real Syncthing instances:
// each computer has its own home, its own machine id (a mount namespace of its
// own with another /etc/machine-id), its own X server with a window in front,
// and its own Syncthing on 127.0.0.1 that knows only the other one. The
// Syncthings are introduced to each other and share the folder through their
// REST API; nothing goes beyond this machine (no discovery, relays or NAT).

#include "AppTestSupport.h"
#include "XTestSupport.h"
#include "vintrel_config.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vintrel {
namespace {

using apptest::AppHome;
using apptest::Output;
using xtest::Child;
using xtest::waitFor;
using xtest::XServer;

// A port nobody listens on right now.
int freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return -1;
    return server.serverPort();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// One Syncthing with a home of its own, listening for its peer on 127.0.0.1
// only, with every way of finding or reaching others beyond that turned off.
class Syncthing {
  public:
    Syncthing() {
        const QString home = home_.path();
        Child generate({"syncthing", "generate", "--home", home.toStdString(),
                        "--no-default-folder", "--skip-port-probing"},
                       {"HOME=" + home.toStdString()});
        if (generate.wait(30000) != 0) return;
        QByteArray config = readAll(home + "/config.xml");
        listenPort_ = freePort();
        guiPort_ = freePort();
        const std::vector<std::pair<QByteArray, QByteArray>> edits = {
            {"<listenAddress>default</listenAddress>",
             "<listenAddress>tcp://127.0.0.1:" + QByteArray::number(listenPort_) +
                 "</listenAddress>"},
            {"<globalAnnounceEnabled>true", "<globalAnnounceEnabled>false"},
            {"<localAnnounceEnabled>true", "<localAnnounceEnabled>false"},
            {"<relaysEnabled>true", "<relaysEnabled>false"},
            {"<natEnabled>true", "<natEnabled>false"},
            {"<startBrowser>true", "<startBrowser>false"},
            {"<urAccepted>0", "<urAccepted>-1"},
            {"<crashReportingEnabled>true", "<crashReportingEnabled>false"},
            {"<autoUpgradeIntervalH>12", "<autoUpgradeIntervalH>0"},
        };
        for (const auto& [from, to] : edits) {
            if (!config.contains(from)) return;
            config.replace(from, to);
        }
        if (!writeFile(home + "/config.xml", config)) return;
        process_ = std::make_unique<Child>(
            std::vector<std::string>{"syncthing", "serve", "--home", home.toStdString(),
                                     "--no-browser", "--no-restart", "--no-upgrade",
                                     "--gui-address", "127.0.0.1:" + std::to_string(guiPort_),
                                     "--gui-apikey", key_.toStdString(), "--logfile", "-"},
            std::vector<std::string>{"HOME=" + home.toStdString(), "STNODEFAULTFOLDER=1",
                                     "STNOUPGRADE=1"});
        ok_ = waitFor([this] { return rest("GET", "/rest/system/ping").has_value(); }, 30000);
        if (ok_) id_ = rest("GET", "/rest/system/status")->object().value("myID").toString();
        ok_ = !id_.isEmpty();
    }

    bool ok() const { return ok_; }
    const QString& id() const { return id_; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(listenPort_); }
    void stop() { process_.reset(); }

    // One call of the REST API; its JSON answer (null for an empty one), or
    // nothing on failure.
    std::optional<QJsonDocument> rest(const QByteArray& verb, const QString& path,
                                      const QJsonObject& body = {}) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(guiPort_).arg(path)));
        request.setRawHeader("X-API-Key", key_.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network_.sendCustomRequest(
            request, verb, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        std::optional<QJsonDocument> answer;
        if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
            answer = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return answer;
    }

    // Knows `peer` at its address and shares `folder` with it as "vintrel".
    bool share(const QString& folder, const Syncthing& peer) {
        return rest("POST", "/rest/config/devices",
                    {{"deviceID", peer.id()},
                     {"name", "peer"},
                     {"addresses", QJsonArray{peer.address()}}}) &&
               rest("POST", "/rest/config/folders",
                    {{"id", "vintrel"},
                     {"label", "vintrel"},
                     {"path", folder},
                     {"type", "sendreceive"},
                     {"fsWatcherEnabled", true},
                     {"fsWatcherDelayS", 1},
                     {"devices", QJsonArray{QJsonObject{{"deviceID", id_}},
                                            QJsonObject{{"deviceID", peer.id()}}}}});
    }

  private:
    QTemporaryDir home_;
    QString key_ = QStringLiteral("vintrel-test-key");
    int listenPort_ = -1, guiPort_ = -1;
    std::unique_ptr<Child> process_;
    QNetworkAccessManager network_;
    QString id_;
    bool ok_ = false;
};

// One computer: its home, machine id, X server with a window of `app` in front.
class Computer {
  public:
    Computer(const char* machineId, const std::string& windowClass) {
        ok_ = writeFile(home.path("machine-id"), QByteArray(machineId) + "\n") &&
              QDir().mkpath(sync) && x.ok();
        if (!ok_) return;
        window = std::make_unique<Child>(
            std::vector<std::string>{VINTREL_WINDOW_HELPER, "--class", windowClass, "--activate"},
            std::vector<std::string>{"DISPLAY=" + x.display()}, true);
        ok_ = window->readLine().has_value();
    }
    bool ok() const { return ok_; }

    // `program` with `args` as this computer runs it: its own machine id.
    std::unique_ptr<Child> run(const std::string& program, const std::vector<std::string>& args,
                               Output output = Output::Stdout,
                               const std::vector<std::string>& extraEnv = {}) const {
        std::vector<std::string> argv = {
            "unshare",
            "-m",
            "sh",
            "-c",
            std::string(
                "mount --bind \"$0\" /etc/machine-id && cd \"$1\" && shift && exec \"$@\"") +
                (output == Output::StdoutAndStderr ? " 2>&1" : ""),
            home.path("machine-id").toStdString(),
            home.path("cwd").toStdString(),
            program};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(argv, home.env(x.display(), extraEnv),
                                       output != Output::None);
    }

    // `vintrel --shot` rendered offscreen, as this computer's popover shows it.
    QImage shot(const QString& name) const {
        auto child = run(VINTREL_BINARY, {"--shot", name.toStdString()}, Output::Stdout,
                         {"DISPLAY=", "QT_QPA_PLATFORM="});
        EXPECT_EQ(child->readLine(15000).value_or("").rfind("shot written: ", 0), 0u);
        child->wait(5000);
        return QImage(home.path("cwd") + "/" + name, "PNG");
    }

    // `vintrel-report ARGS --json`, parsed.
    QJsonObject report(const std::vector<std::string>& args) const {
        std::vector<std::string> all = args;
        all.push_back("--json");
        auto child = run(VINTREL_REPORT_BINARY, all);
        const std::optional<std::string> line = child->readLine(10000);
        child->wait(5000);
        return QJsonDocument::fromJson(QByteArray::fromStdString(line.value_or(""))).object();
    }
    qint64 total(const std::string& devices) const {
        return report({"--devices", devices}).value("total").toInteger(-1);
    }

    AppHome home;
    QString sync = home.path("Sync");
    XServer x;
    std::unique_ptr<Child> window;

  private:
    bool ok_ = false;
};

bool canUseMountNamespaces() {
    Child probe({"unshare", "-m", "mount", "--bind", "/etc/machine-id", "/etc/machine-id"});
    return probe.wait(5000) == 0;
}

// The popover's header (title, the 本机/全部设备 switch, the day's total) in a
// shot: the band above the hour bars, at the shot's scale of 2.
QImage header(const QImage& shot) {
    return shot.copy(0, 0, shot.width(), 88);
}

TEST(SyncFolder, TwoComputersSeeTheSumOfBothThroughSyncthing) {
    if (!canUseMountNamespaces()) GTEST_SKIP() << "no mount namespace to give each its machine id";
    Computer a("0123456789abcdef0123456789abcdef", "editor,Editor");
    Computer b("fedcba9876543210fedcba9876543210", "viewer,Viewer");
    ASSERT_TRUE(a.ok() && b.ok());
    // What each recorded before: an hour here, two there.
    a.home.writeDay("org.example.Writer", 3600);
    b.home.writeDay("org.example.Reader", 7200);

    Syncthing syncA, syncB;
    ASSERT_TRUE(syncA.ok() && syncB.ok());
    ASSERT_TRUE(syncA.share(a.sync, syncB));
    ASSERT_TRUE(syncB.share(b.sync, syncA));

    // A's popover shows all computers: the choice, kept in the settings. B
    // learns of its folder before it starts, A while it runs.
    const auto allDevicesChosen = [](const Computer& c) {
        const QString folder = c.home.path("config") + "/" + config::appId;
        return QDir().mkpath(folder) &&
               writeFile(folder + "/settings.json", R"({"devices":"all"})");
    };
    ASSERT_TRUE(allDevicesChosen(a));
    auto setB = b.run(VINTREL_BINARY, {"--sync-folder", b.sync.toStdString()});
    EXPECT_EQ(setB->readLine().value_or("").rfind("Sync folder: " + b.sync.toStdString(), 0), 0u);
    ASSERT_EQ(setB->wait(5000), 0);
    auto appB = b.run(VINTREL_BINARY, {});
    auto appA = a.run(VINTREL_BINARY, {}, Output::StdoutAndStderr);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(a.home.lockFile()); }, 10000));
    auto setA = a.run(VINTREL_BINARY, {"--sync-folder", a.sync.toStdString()});
    EXPECT_TRUE(setA->readLine().has_value());
    EXPECT_EQ(setA->readLine().value_or(""), "The running Vintrel uses it now.");
    ASSERT_EQ(setA->wait(5000), 0);

    // Both computers' files on both sides: A's copy came to B, B's to A (each
    // with what it recorded until its last write).
    const auto otherPart = [](const Computer& c) -> qint64 {
        const QJsonArray parts = c.report({"--devices", "all"}).value("devices").toArray();
        return parts.size() == 2 ? parts[1].toObject().value("total").toInteger() : -1;
    };
    EXPECT_TRUE(waitFor([&] { return otherPart(a) >= 7200; }, 30000)) << otherPart(a);
    EXPECT_TRUE(waitFor([&] { return otherPart(b) >= 3600; }, 30000)) << otherPart(b);

    // A's popover in its 全部设备 view: the same header as a computer that
    // recorded A's and B's seconds alone and has the switch set the same way
    // (another computer there, with nothing recorded); not the header of A's
    // hour alone. The shot and the report read the same files.
    Computer reference("00000000000000000000000000000001", "editor,Editor");
    reference.window.reset();  // nothing in front: nothing recorded
    ASSERT_TRUE(QDir().mkpath(reference.sync + "/cccccccccccccccccccccccccccccccc"));
    ASSERT_TRUE(writeFile(reference.sync + "/cccccccccccccccccccccccccccccccc/device.json",
                          R"({"name":"Other"})"));
    ASSERT_TRUE(allDevicesChosen(reference));
    ASSERT_EQ(
        reference.run(VINTREL_BINARY, {"--sync-folder", reference.sync.toStdString()})->wait(5000),
        0);
    QImage all;
    qint64 sum = -1;
    for (int attempt = 0; attempt < 3 && sum < 0; ++attempt) {
        const qint64 before = a.total("all");
        all = header(a.shot("all.png"));
        if (a.total("all") == before) sum = before;  // no write in between
    }
    ASSERT_GE(sum, 3600 + 7200);
    reference.home.writeDay("org.example.Writer", sum);
    const QImage expected = header(reference.shot("reference.png"));
    reference.home.writeDay("org.example.Writer", a.total("this"));
    const QImage aAlone = header(reference.shot("a-alone.png"));
    ASSERT_NE(expected, aAlone);
    EXPECT_EQ(all, expected);

    // In B's folder as A has it: a damaged day, half a file, a conflict copy
    // and a temporary file. A skips them, says so once, and leaves them.
    const auto bFolderAtA = [&] {
        const QStringList found = QDir(a.sync).entryList({"????????????????????????????????"},
                                                         QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : found) {
            if (QFile::exists(a.sync + "/" + name + "/" +
                              QDate::currentDate().toString(Qt::ISODate) + ".json") &&
                readAll(a.sync + "/" + name + "/" + QDate::currentDate().toString(Qt::ISODate) +
                        ".json")
                    .contains("org.example.Reader"))
                return a.sync + "/" + name;
        }
        return QString();
    };
    ASSERT_TRUE(waitFor([&] { return !bFolderAtA().isEmpty(); }, 30000));
    const QString theirs = bFolderAtA();
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QByteArray damaged = "{\"apps\":{\"org.example.Reader\":{\"hours\":[],\"name\":";
    const QByteArray hundredHours =
        "{\"apps\":{\"org.example.Reader\":{\"hours\":[],\"name\":"
        "\"R\",\"seconds\":360000}},\"date\":\"x\"}";
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    ASSERT_TRUE(writeFile(theirs + "/" + today + ".sync-conflict-20240101-000000-ABCDEFG.json",
                          hundredHours));
    ASSERT_TRUE(writeFile(theirs + "/.syncthing." + today + ".json.tmp", hundredHours));
    ASSERT_TRUE(writeFile(theirs + "/~syncthing~" + today + ".json.tmp", hundredHours));
    ASSERT_TRUE(writeFile(theirs + "/" + yesterday + ".json", damaged));
    bool named = false;
    const std::string skipped = "skipped " + (theirs + "/" + yesterday + ".json").toStdString();
    EXPECT_TRUE(waitFor(
        [&] {
            if (const auto line = appA->readLine(100)) named |= line->find(skipped) == 0;
            return named;
        },
        20000));
    // B's part is still its two hours and what it recorded since, not a
    // hundred hours more.
    const QJsonArray parts = a.report({"--devices", "all"}).value("devices").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_GE(parts[1].toObject().value("total").toInteger(), 7200);
    EXPECT_LT(parts[1].toObject().value("total").toInteger(), 7200 + 3600);
    EXPECT_EQ(readAll(theirs + "/" + yesterday + ".json"), damaged);

    // B quits and writes what it recorded: A's sum takes it in.
    ::kill(appB->pid(), SIGTERM);
    ASSERT_EQ(appB->wait(10000), 0);
    const qint64 bOwn = b.total("this");
    EXPECT_GT(bOwn, 7200) << "B recorded nothing";
    EXPECT_TRUE(waitFor(
        [&] {
            const QJsonObject all = a.report({"--devices", "all"});
            const QJsonArray devices = all.value("devices").toArray();
            return devices.size() == 2 &&
                   devices[1].toObject().value("total").toInteger() == bOwn &&
                   all.value("total").toInteger() ==
                       devices[0].toObject().value("total").toInteger() + bOwn;
        },
        30000))
        << QJsonDocument(a.report({"--devices", "all"})).toJson().toStdString();

    // A writes its minute: B's sum takes in what A recorded.
    EXPECT_TRUE(waitFor([&] { return a.total("this") > 3600; }, 75000)) << "A recorded nothing";
    EXPECT_TRUE(waitFor([&] { return b.total("all") == a.total("this") + bOwn; }, 30000))
        << b.total("all") << " != " << a.total("this") << " + " << bOwn;
    const QJsonArray devicesAtB = b.report({"--devices", "all"}).value("devices").toArray();
    ASSERT_EQ(devicesAtB.size(), 2);
    EXPECT_TRUE(devicesAtB[0].toObject().value("this").toBool());

    // The sync stops and B's folder goes: A shows its own figures again, its
    // files as they were.
    syncA.stop();
    const qint64 aOwn = a.total("this");
    ASSERT_TRUE(QDir(theirs).removeRecursively());
    EXPECT_EQ(a.home.recorded()["org.example.Writer"], 3600);
    EXPECT_GE(a.total("this"), aOwn);
    EXPECT_EQ(a.total("all"), a.total("this"));
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
