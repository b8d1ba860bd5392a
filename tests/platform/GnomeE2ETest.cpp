// The GNOME sources against a real headless GNOME Shell with the extension
// from the build tree, on buses of the test's own.

#include "AppTestSupport.h"
#include "GnomeActivity.h"
#include "GnomeTestSupport.h"
#include "MutterIdle.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace vintrel::platform {
namespace {

using apptest::AppHome;
using wltest::bundleOf;
using wltest::Child;
using wltest::GnomeShell;
using wltest::waitFor;

const QString kUuid = QStringLiteral(VINTREL_GNOME_UUID);
const QString kExtension = QStringLiteral(VINTREL_GNOME_EXTENSION_DIR);

TEST(GnomeFrontmost, FollowsFocusAndTheExtensionComingAndGoing) {
    GnomeShell shell(kExtension);
    ASSERT_TRUE(shell.ok());
    // Loaded without an error of the shell's.
    EXPECT_EQ(shell.extensionState(kUuid), std::make_pair(1, QString()));

    QTemporaryDir data;
    wltest::writeDesktopEntry(data.path(), "org.example.Editor", "Editor", "编辑器");
    auto entries = std::make_shared<DesktopEntries>(
        std::vector<std::filesystem::path>{data.path().toStdString()}, "zh_CN.UTF-8");
    auto editor = wltest::showWindow("org.example.Editor", shell.clientEnv());
    ASSERT_TRUE(editor);
    // Leaving the Overview focuses the window.
    ASSERT_TRUE(shell.leaveOverview());
    // The extension's names derive from the app id the build gave it.
    GnomeActivity activity(shell.connect("frontmost"), VINTREL_APP_ID, entries);
    // The focus at start comes from one Get.
    ASSERT_TRUE(waitFor([&] { return bundleOf(activity) == "org.example.Editor"; }, 10000))
        << bundleOf(activity);
    EXPECT_EQ(activity.frontmostApplication()->name, "编辑器");

    // Then from the signals: a new window takes the focus, closing it gives
    // it back.
    auto viewer = wltest::showWindow("org.example.Viewer", shell.clientEnv());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitFor([&] { return bundleOf(activity) == "org.example.Viewer"; }))
        << bundleOf(activity);
    viewer.reset();
    ASSERT_TRUE(waitFor([&] { return bundleOf(activity) == "org.example.Editor"; }))
        << bundleOf(activity);

    // The extension goes (disabled, or the shell restarting) and comes back.
    ASSERT_TRUE(shell.setExtensionEnabled(kUuid, false));
    ASSERT_TRUE(waitFor([&] { return !activity.isReporting(); }));
    EXPECT_EQ(activity.frontmostApplication(), nullptr);
    ASSERT_TRUE(shell.setExtensionEnabled(kUuid, true));
    EXPECT_TRUE(waitFor([&] { return bundleOf(activity) == "org.example.Editor"; }))
        << bundleOf(activity);
    EXPECT_TRUE(activity.isReporting());
}

// Counts the WatchFired signals Mutter sends to a connection.
class WatchSpy : public QObject {
    Q_OBJECT
  public:
    explicit WatchSpy(QDBusConnection bus) {
        bus.connect("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                    "org.gnome.Mutter.IdleMonitor", "WatchFired", this, SLOT(fired(uint)));
    }
    int count = 0;

  public slots:
    void fired(uint) { ++count; }
};

// Mutter's own answer, asked the way a source must not on its tick.
double mutterIdleSeconds(QDBusConnection bus) {
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
        "org.gnome.Mutter.IdleMonitor", "GetIdletime"));
    return reply.arguments().value(0).toULongLong() / 1000.0;
}

TEST(GnomeIdle, CrossesTheThresholdAndComesBackAtInput) {
    GnomeShell shell;
    ASSERT_TRUE(shell.ok());
    constexpr double kThreshold = 3.0;
    QDBusConnection bus = shell.connect("idle");
    auto idle = std::make_unique<MutterIdle>(bus, std::chrono::seconds(3));
    // Twice: the watch for input goes once it fired, and is asked for again
    // at the next crossing.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Below the threshold until Mutter says it was crossed, exact from there.
        ASSERT_TRUE(waitFor([&] { return idle->secondsSinceLastInput() >= kThreshold; }, 10000))
            << idle->secondsSinceLastInput();
        EXPECT_NEAR(idle->secondsSinceLastInput(), mutterIdleSeconds(shell.connect("check")), 1.0);
        // Mutter may drop a key sent while its virtual keyboard is still being
        // made: sent again until one counts.
        ASSERT_TRUE(waitFor([&] {
            return shell.pressKey(0xffe1) && idle->secondsSinceLastInput() < 1.0;
        })) << idle->secondsSinceLastInput();
    }

    // Gone, it leaves no watch behind on the connection it shared: the idle
    // watch would fire again a threshold after that key.
    WatchSpy spy(bus);
    idle.reset();
    waitFor([] { return false; }, int((kThreshold + 2) * 1000));
    EXPECT_EQ(spy.count, 0);
}

TEST(GnomeApp, RecordsTheAppInFrontUnderItsChineseName) {
    GnomeShell shell(kExtension);
    ASSERT_TRUE(shell.ok());
    // A window opened outside the Overview takes the focus only from another
    // window: one to start with, focused as the Overview closes.
    auto first = wltest::showWindow("org.example.First", shell.clientEnv());
    ASSERT_TRUE(first);
    ASSERT_TRUE(shell.leaveOverview());
    wltest::expectRecordedSwitch(shell.clientEnv());
}

// A logout on GNOME: the app and the shell, with the session's buses, end
// within milliseconds, in either order.
TEST(GnomeApp, EndingBesideTheShellNeitherCrashesNorLosesSeconds) {
    for (const bool signalFirst : {true, false}) {
        SCOPED_TRACE(signalFirst ? "SIGTERM first" : "the shell first");
        std::optional<GnomeShell> shell(std::in_place, kExtension);
        ASSERT_TRUE(shell->ok());
        auto first = wltest::showWindow("org.example.First", shell->clientEnv());
        ASSERT_TRUE(first);
        ASSERT_TRUE(shell->leaveOverview());
        ASSERT_NO_FATAL_FAILURE(wltest::expectCleanEndBesideTheCompositor(
            shell->clientEnv(), [&] { shell.reset(); }, signalFirst, std::chrono::milliseconds(5)));
    }
}

// The app in the shell's session, with its folders in `home`; its standard
// error, where it says why nothing is recorded, merged into what the test reads.
std::unique_ptr<Child> startApp(const GnomeShell& shell, const AppHome& home) {
    std::vector<std::string> extra = shell.clientEnv();
    extra.insert(extra.end(),
                 {"XDG_DATA_DIRS=" + home.path("data").toStdString(), "LANG=zh_CN.UTF-8"});
    return apptest::startApp(home, home.env("", extra), {}, apptest::Output::StdoutAndStderr);
}

TEST(GnomeApp, WithoutTheExtensionCopiesItAndSaysHowToEnableIt) {
    GnomeShell shell;
    ASSERT_TRUE(shell.ok());
    AppHome home;
    const auto app = startApp(shell, home);
    std::optional<std::string> line;
    while ((line = app->readLine(10000)) &&
           line->find("gnome-extensions enable " VINTREL_GNOME_UUID) == std::string::npos) {
    }
    ASSERT_TRUE(line);

    // The copy is the variant for this shell, for the user to enable.
    const QString copy = home.path("data/gnome-shell/extensions/" VINTREL_GNOME_UUID);
    for (const char* name : {"/metadata.json", "/extension.js"}) {
        QFile copied(copy + name), built(kExtension + name);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly) && built.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copied.readAll(), built.readAll()) << name;
    }
    EXPECT_EQ(::kill(app->pid(), SIGTERM), 0);  // still running
    std::string rest;
    while ((line = app->readLine(5000))) rest += *line + '\n';
    EXPECT_EQ(app->wait(5000), 0) << rest;
}

// Installed but not enabled, as after the log-in that follows the app's copy:
// enabled while the app runs, recording starts and the message goes.
TEST(GnomeApp, StartsRecordingOnceTheExtensionIsEnabled) {
    GnomeShell shell(kExtension, false);
    ASSERT_TRUE(shell.ok());
    auto first = wltest::showWindow("org.example.First", shell.clientEnv());
    ASSERT_TRUE(first);
    ASSERT_TRUE(shell.leaveOverview());

    AppHome home;
    const auto app = startApp(shell, home);
    // The message is set with the line that says why nothing is recorded, and
    // cleared with the line that says recording starts.
    const auto readUntil = [&](const std::string& text) {
        std::optional<std::string> line;
        while ((line = app->readLine(10000)) && line->find(text) == std::string::npos) {
        }
        return line.has_value();
    };
    ASSERT_TRUE(readUntil("gnome-extensions enable " VINTREL_GNOME_UUID));

    // What the message tells the user to run.
    ASSERT_TRUE(shell.runExtensionsTool({"enable", VINTREL_GNOME_UUID}));
    ASSERT_TRUE(readUntil("Recording starts now."));
    QThread::sleep(2);
    EXPECT_EQ(::kill(app->pid(), SIGTERM), 0);
    ASSERT_EQ(app->wait(5000), 0);

    const QJsonObject apps = home.today().value("apps").toObject();
    EXPECT_GE(apps.value("org.example.First").toObject().value("seconds").toDouble(), 1.0)
        << QJsonDocument(apps).toJson().toStdString();
}

}  // namespace
}  // namespace vintrel::platform

#include "GnomeE2ETest.moc"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
