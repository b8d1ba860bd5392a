// The launch sequence in this process, under Qt's offscreen platform: what the
// popover says when the app cannot tell whether another instance runs.

#include "AppDelegate.h"
#include "Widgets.h"
#include "vintrel_config.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vintrel {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
  public:
    // An empty optional removes the variable, which differs from setting it to an empty string.
    // Give each name once: values are restored in list order, so a repeated name would end with
    // the value set by its first entry.
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            // Copied into a string because the pointer from getenv may not survive the setenv that
            // follows.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Finds the label by its object name in whichever top-level window has it; null when no window
// does.
const TextLabel* messageLine() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* label = window->findChild<TextLabel*>(QStringLiteral("message"))) return label;
    }
    return nullptr;
}

TEST(AppDelegateLaunch, ThePopoverSaysWhenNothingIsSavedThisRun) {
    for (const bool unsure : {false, true}) {
        SCOPED_TRACE(unsure ? "neither lock nor socket" : "lock and socket");
        QTemporaryDir base;
        QDir(base.path()).mkpath("tmp");
        QDir(base.path()).mkpath("run");
        QFile::setPermissions(base.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString data = base.filePath("data/") + config::appId;
        QDir().mkpath(data);
        if (unsure) {
            // A folder where the lock file belongs cannot be opened as a file for locking.
            QDir().mkpath(data + "/instance.lock");
            // A plain file takes the per-user name in the temporary folder, ending in -1000 for
            // user 1000. Together with the relative runtime path below, this leaves no place for
            // the socket.
            QFile taken(base.filePath("tmp/") + config::appId + "-" + QString::number(::geteuid()));
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        }
        // Declared after base and before the delegate, so the old values return once the delegate
        // is gone but before the folders are removed. Set any later, the launch would read the
        // real user's paths.
        ScopedEnv env{{"DISPLAY", std::nullopt},
                      {"WAYLAND_DISPLAY", std::nullopt},
                      {"XDG_DATA_HOME", base.filePath("data").toStdString()},
                      {"XDG_CONFIG_HOME", base.filePath("config").toStdString()},
                      {"XDG_STATE_HOME", base.filePath("state").toStdString()},
                      {"TMPDIR", base.filePath("tmp").toStdString()},
                      {"XDG_RUNTIME_DIR",
                       unsure ? std::string("relative/run") : base.filePath("run").toStdString()}};

        AppDelegate delegate(LaunchOptions{});
        ASSERT_TRUE(delegate.applicationDidFinishLaunching());
        delegate.showPopover();
        const TextLabel* message = messageLine();
        ASSERT_NE(message, nullptr);
        // Without a display the line may carry that notice instead.
        const QString notice = "另一个实例可能正在运行，本次不记录也不保存";
        if (unsure) {
            EXPECT_TRUE(message->isVisible());
            EXPECT_EQ(message->text(), notice);
        } else {
            // Only the absence of this one notice is certain here, so neither the text nor the
            // visibility is pinned down.
            EXPECT_NE(message->text(), notice);
        }
        // Ends this round's launch before the next one starts in the same process.
        delegate.applicationWillTerminate();
    }
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    // Has to come before QApplication, whose constructor picks the platform. A value that is
    // already set wins, even an empty one.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
