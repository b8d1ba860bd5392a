// The real binary recording on a compositor; shared by the compositors' tests.

#include "WaylandTestSupport.h"

#include "AppTestSupport.h"
#include "vintrel_config.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

namespace vintrel::wltest {

namespace {

// The app's home with desktop entries for the test's windows, and the
// environment that points it there on a compositor, in Chinese, with a
// session bus: the compositor's, or one of its own.
struct WaylandAppHome {
    apptest::AppHome home;
    std::optional<SessionBus> bus;
    std::string busAddress;
    std::vector<std::string> env;

    explicit WaylandAppHome(const std::vector<std::string>& compositorEnv) {
        const QString data = home.path("data");
        writeDesktopEntry(data, "org.example.Editor", "Editor", "编辑器");
        writeDesktopEntry(data, "org.example.Viewer", "Viewer", "查看器");
        const std::string variable = "DBUS_SESSION_BUS_ADDRESS=";
        std::vector<std::string> extra = compositorEnv;
        const auto given = std::find_if(extra.begin(), extra.end(), [&](const std::string& v) {
            return v.starts_with(variable);
        });
        if (given != extra.end()) {
            busAddress = given->substr(variable.size());
        } else {
            busAddress = bus.emplace().address();
            extra.push_back(variable + busAddress);
        }
        extra.insert(extra.end(), {"XDG_DATA_DIRS=" + data.toStdString(), "LANG=zh_CN.UTF-8",
                                   "LC_ALL=", "LC_MESSAGES="});
        env = home.env("", extra);
    }
    // The applications in today's file; empty when there is none.
    QJsonObject recordedApps() const { return home.today().value("apps").toObject(); }
};

double secondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The app takes its name on its session bus right after it starts sampling;
// the lock, taken first, says only that it has begun to start, and its start
// can take long on a busy machine.
bool waitUntilSampling(const WaylandAppHome& home) {
    const QString connection = QStringLiteral("wltest-sampling");
    bool sampling = false;
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(home.busAddress), connection);
        const auto named = [&] {
            return bus.interface()->isServiceRegistered(QLatin1String(config::appId)).value();
        };
        sampling = bus.isConnected() && waitFor(named, 10000);
    }
    QDBusConnection::disconnectFromBus(connection);
    return sampling;
}

}  // namespace

void expectIdleUntilAKey(platform::IdleTimeSource& idle, const std::string& waylandDisplay) {
    EXPECT_LT(idle.secondsSinceLastInput(), 1.0);
    ASSERT_TRUE(waitFor([&] { return idle.secondsSinceLastInput() >= 2.0; }, 5000));
    EXPECT_LT(idle.secondsSinceLastInput(), 3.5);

    Child key({"wtype", "-k", "Shift_L"}, {"WAYLAND_DISPLAY=" + waylandDisplay});
    EXPECT_EQ(key.wait(5000), 0);
    ASSERT_TRUE(waitFor([&] { return idle.secondsSinceLastInput() < 1.0; }));
}

void expectRecordedSwitch(const std::vector<std::string>& compositorEnv) {
    const QString editorId = QStringLiteral("org.example.Editor");
    const QString viewerId = QStringLiteral("org.example.Viewer");
    WaylandAppHome home(compositorEnv);
    auto editor = showWindow(editorId.toStdString(), compositorEnv);
    ASSERT_TRUE(editor);
    const auto app = apptest::startApp(home.home, home.env);
    ASSERT_TRUE(waitUntilSampling(home));
    const auto start = std::chrono::steady_clock::now();

    // Seconds to record, three in front of each window.
    QThread::sleep(3);
    auto viewer = showWindow(viewerId.toStdString(), compositorEnv);
    ASSERT_TRUE(viewer);
    const double editorSeconds = secondsSince(start);
    const auto switched = std::chrono::steady_clock::now();
    QThread::sleep(3);
    ::kill(app->pid(), SIGTERM);
    const double viewerSeconds = secondsSince(switched);
    ASSERT_EQ(app->wait(5000), 0);

    const QJsonObject apps = home.recordedApps();
    const QJsonObject editorDay = apps.value(editorId).toObject();
    const QJsonObject viewerDay = apps.value(viewerId).toObject();
    EXPECT_EQ(editorDay.value("name").toString(), "编辑器");
    EXPECT_EQ(viewerDay.value("name").toString(), "查看器");
    EXPECT_NEAR(editorDay.value("seconds").toDouble(), editorSeconds, 1.5);
    EXPECT_NEAR(viewerDay.value("seconds").toDouble(), viewerSeconds, 1.5);
    EXPECT_EQ(apps.size(), 2) << QJsonDocument(apps).toJson().toStdString();
}

namespace {

// The real binary recording in front of a window of org.example.Editor.
struct EditorRun {
    WaylandAppHome home;
    std::unique_ptr<Child> editor;
    std::unique_ptr<Child> app;
    std::chrono::steady_clock::time_point start;

    explicit EditorRun(const std::vector<std::string>& compositorEnv)
        : home(compositorEnv), editor(showWindow("org.example.Editor", compositorEnv)) {
        if (!editor) return;
        app = apptest::startApp(home.home, home.env);
        if (!waitUntilSampling(home)) app.reset();
        start = std::chrono::steady_clock::now();
    }
    bool running() const { return editor && app; }

    // Today's file holds at least `atLeast` of the editor's seconds, and no
    // more than the app ran.
    void expectEditorSeconds(double atLeast) const {
        const double ran = secondsSince(start);
        const QJsonObject apps = home.recordedApps();
        const double seconds =
            apps.value("org.example.Editor").toObject().value("seconds").toDouble();
        EXPECT_GE(seconds, atLeast) << QJsonDocument(apps).toJson().toStdString();
        EXPECT_LE(seconds, ran + 0.5);
    }
};

}  // namespace

void expectRecordedUntilTheCompositorGoes(const std::vector<std::string>& compositorEnv,
                                          const std::function<void()>& endCompositor) {
    EditorRun run(compositorEnv);
    ASSERT_TRUE(run.running());
    QThread::sleep(3);
    ASSERT_TRUE(run.home.recordedApps().isEmpty()) << "written before the compositor went";

    endCompositor();
    // Status 1, as for any display the app cannot keep, whatever Qt's own is.
    EXPECT_EQ(run.app->wait(5000), 1) << "-1: still running without its compositor";
    run.expectEditorSeconds(2.0);
}

void expectCleanEndBesideTheCompositor(const std::vector<std::string>& compositorEnv,
                                       const std::function<void()>& endCompositor, bool signalFirst,
                                       std::chrono::milliseconds gap) {
    EditorRun run(compositorEnv);
    ASSERT_TRUE(run.running());
    QThread::msleep(2000);

    const auto signal = [&] { ::kill(run.app->pid(), SIGTERM); };
    (signalFirst ? signal : endCompositor)();
    std::this_thread::sleep_for(gap);
    (signalFirst ? endCompositor : signal)();
    // 0 from the orderly quit, 1 when the lost connection ends the process;
    // anything else is a crash (139 a segfault, 134 an abort).
    const int status = run.app->wait(5000);
    EXPECT_TRUE(status == 0 || status == 1) << "exit status " << status;
    run.expectEditorSeconds(1.0);
}

}  // namespace vintrel::wltest
