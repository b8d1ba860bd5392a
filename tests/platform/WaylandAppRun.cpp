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

void expectRecordedSwitch(const std::vector<std::string>& compositorEnv) {
    const QString editorId = QStringLiteral("org.example.Editor");
    const QString viewerId = QStringLiteral("org.example.Viewer");
    QTemporaryDir home;
    for (const char* sub : {"data", "config", "tmp", "run"}) QDir(home.path()).mkdir(sub);
    QFile::setPermissions(home.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeDesktopEntry(home.filePath("data"), editorId, "Editor", "编辑器");
    writeDesktopEntry(home.filePath("data"), viewerId, "Viewer", "查看器");
    const QString dataFolder = home.filePath(QStringLiteral("data/" VINTREL_APP_ID));

    auto editor = showWindow(editorId.toStdString(), compositorEnv);
    ASSERT_TRUE(editor);
    std::vector<std::string> env = compositorEnv;
    const auto dir = [&](const char* sub) { return home.filePath(sub).toStdString(); };
    env.insert(env.end(),
               {"XDG_DATA_HOME=" + dir("data"), "XDG_CONFIG_HOME=" + dir("config"),
                "TMPDIR=" + dir("tmp"), "XDG_RUNTIME_DIR=" + dir("run"),
                "XDG_DATA_DIRS=" + dir("data"), "LANG=zh_CN.UTF-8", "LC_ALL=", "LC_MESSAGES="});
    Child app({VINTREL_BINARY}, env);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(dataFolder + "/instance.lock"); }));
    const auto start = std::chrono::steady_clock::now();
    const auto secondsSince = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };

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

    QFile file(dataFolder + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject apps =
        QJsonDocument::fromJson(file.readAll()).object().value("apps").toObject();
    const QJsonObject editorDay = apps.value(editorId).toObject();
    const QJsonObject viewerDay = apps.value(viewerId).toObject();
    EXPECT_EQ(editorDay.value("name").toString(), "编辑器");
    EXPECT_EQ(viewerDay.value("name").toString(), "查看器");
    EXPECT_NEAR(editorDay.value("seconds").toDouble(), editorSeconds, 1.5);
    EXPECT_NEAR(viewerDay.value("seconds").toDouble(), viewerSeconds, 1.5);
    EXPECT_EQ(apps.size(), 2) << QJsonDocument(apps).toJson().toStdString();
}

}  // namespace vintrel::wltest
