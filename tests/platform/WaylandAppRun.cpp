// The real binary recording on a compositor; shared by the compositors' tests.

#include "WaylandTestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace vintrel::wltest {

namespace {

// The app's folders under a temporary home, with desktop entries for the
// test's windows, and the environment that points it there on a compositor.
struct AppHome {
    QTemporaryDir home;
    std::vector<std::string> env;
    QString dataFolder = home.filePath(QStringLiteral("data/" VINTREL_APP_ID));

    explicit AppHome(const std::vector<std::string>& compositorEnv) : env(compositorEnv) {
        for (const char* sub : {"data", "config", "tmp", "run"}) QDir(home.path()).mkdir(sub);
        QFile::setPermissions(home.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeDesktopEntry(home.filePath("data"), "org.example.Editor", "Editor", "编辑器");
        writeDesktopEntry(home.filePath("data"), "org.example.Viewer", "Viewer", "查看器");
        const auto dir = [&](const char* sub) { return home.filePath(sub).toStdString(); };
        env.insert(env.end(), {"XDG_DATA_HOME=" + dir("data"), "XDG_CONFIG_HOME=" + dir("config"),
                               "XDG_STATE_HOME=" + dir("state"), "TMPDIR=" + dir("tmp"),
                               "XDG_RUNTIME_DIR=" + dir("run"), "XDG_DATA_DIRS=" + dir("data"),
                               "LANG=zh_CN.UTF-8", "LC_ALL=", "LC_MESSAGES="});
    }

    bool locked() const { return QFileInfo::exists(dataFolder + "/instance.lock"); }

    // The applications in today's file; empty when there is none.
    QJsonObject recordedApps() const {
        QFile file(dataFolder + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".json");
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object().value("apps").toObject();
    }
};

double secondsSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

void expectRecordedSwitch(const std::vector<std::string>& compositorEnv) {
    const QString editorId = QStringLiteral("org.example.Editor");
    const QString viewerId = QStringLiteral("org.example.Viewer");
    AppHome home(compositorEnv);
    auto editor = showWindow(editorId.toStdString(), compositorEnv);
    ASSERT_TRUE(editor);
    Child app({VINTREL_BINARY}, home.env);
    ASSERT_TRUE(waitFor([&] { return home.locked(); }));
    const auto start = std::chrono::steady_clock::now();

    // Seconds to record, three in front of each window.
    QThread::sleep(3);
    auto viewer = showWindow(viewerId.toStdString(), compositorEnv);
    ASSERT_TRUE(viewer);
    const double editorSeconds = secondsSince(start);
    const auto switched = std::chrono::steady_clock::now();
    QThread::sleep(3);
    ::kill(app.pid(), SIGTERM);
    const double viewerSeconds = secondsSince(switched);
    ASSERT_EQ(app.wait(5000), 0);

    const QJsonObject apps = home.recordedApps();
    const QJsonObject editorDay = apps.value(editorId).toObject();
    const QJsonObject viewerDay = apps.value(viewerId).toObject();
    EXPECT_EQ(editorDay.value("name").toString(), "编辑器");
    EXPECT_EQ(viewerDay.value("name").toString(), "查看器");
    EXPECT_NEAR(editorDay.value("seconds").toDouble(), editorSeconds, 1.5);
    EXPECT_NEAR(viewerDay.value("seconds").toDouble(), viewerSeconds, 1.5);
    EXPECT_EQ(apps.size(), 2) << QJsonDocument(apps).toJson().toStdString();
}

void expectRecordedUntilTheCompositorGoes(const std::vector<std::string>& compositorEnv,
                                          const std::function<void()>& endCompositor) {
    AppHome home(compositorEnv);
    auto editor = showWindow("org.example.Editor", compositorEnv);
    ASSERT_TRUE(editor);
    Child app({VINTREL_BINARY}, home.env);
    ASSERT_TRUE(waitFor([&] { return home.locked(); }));
    const auto start = std::chrono::steady_clock::now();
    QThread::sleep(3);
    ASSERT_TRUE(home.recordedApps().isEmpty()) << "written before the compositor went";

    endCompositor();
    EXPECT_NE(app.wait(5000), -1) << "still running without its compositor";
    const double ran = secondsSince(start);
    const QJsonObject apps = home.recordedApps();
    const double seconds = apps.value("org.example.Editor").toObject().value("seconds").toDouble();
    EXPECT_GE(seconds, 2.0) << QJsonDocument(apps).toJson().toStdString();
    EXPECT_LE(seconds, ran + 0.5);
}

}  // namespace vintrel::wltest
