// The Wayland sources against a real headless sway: the IPC source and the
// wlr foreign-toplevel source (sway offers both), and idle notifications.

#include "SwayActivity.h"
#include "WaylandIdle.h"
#include "WaylandTestSupport.h"
#include "WlrToplevels.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace vintrel::platform {
namespace {

using namespace std::chrono_literals;
using wltest::bundleOf;
using wltest::Child;
using wltest::Sway;
using wltest::waitFor;

const QString kEditor = QStringLiteral("org.example.Editor");
const QString kViewer = QStringLiteral("org.example.Viewer");

struct SourceCase {
    const char* name;
    std::function<std::unique_ptr<FrontmostAppSource>(const Sway&, std::shared_ptr<DesktopEntries>)>
        make;
};

class SwayFrontmost : public testing::TestWithParam<SourceCase> {};

TEST_P(SwayFrontmost, FollowsFocusAndComesBackWithSway) {
    Sway sway;
    ASSERT_TRUE(sway.running());
    QTemporaryDir data;
    wltest::writeDesktopEntry(data.path(), kEditor, "Editor", "编辑器");
    auto entries = std::make_shared<DesktopEntries>(
        std::vector<std::filesystem::path>{data.path().toStdString()}, "zh_CN.UTF-8");
    std::unique_ptr<FrontmostAppSource> source = GetParam().make(sway, entries);

    // Nothing open: nothing in front.
    EXPECT_FALSE(waitFor([&] { return source->frontmostApplication() != nullptr; }, 500));

    std::unique_ptr<Child> editor = wltest::showWindow(kEditor.toStdString(), sway.clientEnv());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitFor([&] { return bundleOf(*source) == "org.example.Editor"; }))
        << bundleOf(*source);
    EXPECT_EQ(source->frontmostApplication()->name, "编辑器");

    // A new window takes the focus; closing it gives it back.
    std::unique_ptr<Child> viewer = wltest::showWindow(kViewer.toStdString(), sway.clientEnv());
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(waitFor([&] { return bundleOf(*source) == "org.example.Viewer"; }))
        << bundleOf(*source);
    EXPECT_EQ(source->frontmostApplication()->name, std::nullopt);  // no desktop entry
    viewer.reset();
    ASSERT_TRUE(waitFor([&] { return bundleOf(*source) == "org.example.Editor"; }))
        << bundleOf(*source);

    // An empty workspace has the focus: nothing in front.
    ASSERT_TRUE(sway.command("workspace 2"));
    ASSERT_TRUE(waitFor([&] { return source->frontmostApplication() == nullptr; }));
    ASSERT_TRUE(sway.command("workspace 1"));
    ASSERT_TRUE(waitFor([&] { return bundleOf(*source) == "org.example.Editor"; }));

    // sway goes away and comes back, on an IPC socket of another name.
    editor.reset();
    const std::string oldSocket = sway.ipcSocket();
    sway.kill();
    ASSERT_TRUE(waitFor([&] { return source->frontmostApplication() == nullptr; }));
    ASSERT_TRUE(sway.start());
    ASSERT_NE(sway.ipcSocket(), oldSocket);
    editor = wltest::showWindow(kEditor.toStdString(), sway.clientEnv());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(waitFor([&] { return bundleOf(*source) == "org.example.Editor"; }, 8000))
        << bundleOf(*source);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SwayFrontmost,
    testing::Values(SourceCase{"Ipc",
                               [](const Sway& sway, std::shared_ptr<DesktopEntries> entries) {
                                   return std::make_unique<SwayActivity>(
                                       QString::fromStdString(sway.ipcSocket()), "org.vintrel.Self",
                                       std::move(entries), 200ms);
                               }},
                    SourceCase{"ForeignToplevel",
                               [](const Sway& sway, std::shared_ptr<DesktopEntries> entries) {
                                   return std::make_unique<WlrToplevels>(sway.waylandDisplay(),
                                                                         "org.vintrel.Self",
                                                                         std::move(entries));
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwayIdle, CountsFromTheLastInputAndStopsAtAKey) {
    Sway sway;
    ASSERT_TRUE(sway.running());
    WaylandIdle idle(sway.waylandDisplay(), 2s);
    ASSERT_TRUE(waitFor([&] { return idle.isWatching(); }));
    EXPECT_LT(idle.secondsSinceLastInput(), 1.0);

    // No input device at all: idle past the threshold, counted from the start.
    ASSERT_TRUE(waitFor([&] { return idle.secondsSinceLastInput() >= 2.0; }, 5000));
    EXPECT_LT(idle.secondsSinceLastInput(), 3.5);

    Child key({"wtype", "-k", "Shift_L"}, {"WAYLAND_DISPLAY=" + sway.waylandDisplay()});
    EXPECT_EQ(key.wait(5000), 0);
    ASSERT_TRUE(waitFor([&] { return idle.secondsSinceLastInput() < 1.0; }));

    // Unknown while sway is away; counted again when it is back.
    sway.kill();
    ASSERT_TRUE(waitFor([&] { return std::isnan(idle.secondsSinceLastInput()); }));
    ASSERT_TRUE(sway.start());
    ASSERT_TRUE(waitFor([&] { return idle.isWatching(); }, 8000));
    EXPECT_LT(idle.secondsSinceLastInput(), 1.0);
}

// ---- the real binary as a client of sway

TEST(SwayApp, RecordsTheAppInFrontUnderItsChineseName) {
    Sway sway;
    ASSERT_TRUE(sway.running());
    wltest::expectRecordedSwitch(sway.clientEnv());
}

// A crash of the compositor, or a logout that ends it first, ends the app: the
// seconds it recorded since its last write are written all the same.
TEST(SwayApp, LosingTheCompositorStillWritesTheRecordedSeconds) {
    Sway sway;
    ASSERT_TRUE(sway.running());
    wltest::expectRecordedUntilTheCompositorGoes(sway.clientEnv(), [&] { sway.kill(); });
}

// A Wayland desktop where nothing answers: the app runs and says why it
// records nothing.
TEST(WaylandApp, SaysWhyNothingIsRecorded) {
    QTemporaryDir home;
    const std::string root = home.path().toStdString();
    Child app({"sh", "-c", "exec \"$0\" 2>&1", VINTREL_BINARY},
              {"WAYLAND_DISPLAY=" + root + "/nothing-here",
               "SWAYSOCK=", "DISPLAY=", "QT_QPA_PLATFORM=offscreen",
               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/no-bus", "XDG_DATA_HOME=" + root,
               "XDG_CONFIG_HOME=" + root, "XDG_STATE_HOME=" + root, "XDG_RUNTIME_DIR=" + root},
              true);
    std::optional<std::string> line;
    while ((line = app.readLine(5000)) && line->find("nothing is recorded") == std::string::npos) {
    }
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("Wayland"), std::string::npos) << *line;
    EXPECT_EQ(app.wait(300), -1) << "it keeps running";
}

}  // namespace
}  // namespace vintrel::platform

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
