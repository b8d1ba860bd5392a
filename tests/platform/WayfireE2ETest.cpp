// A real headless Wayfire 0.7: the real binary records the window in front,
// found through Wayfire's wlr foreign-toplevel protocol, and idle time comes
// from its org_kde_kwin_idle (it has no ext_idle_notifier_v1).

#include "WaylandIdle.h"
#include "WaylandTestSupport.h"
#include "WlrToplevels.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vintrel::platform {
namespace {

using namespace std::chrono_literals;
using wltest::bundleOf;
using wltest::Wayfire;

TEST(WayfireApp, RecordsTheAppInFrontUnderItsChineseName) {
    Wayfire wayfire;
    ASSERT_TRUE(wayfire.running());
    wltest::expectRecordedSwitch(wayfire.clientEnv());
}

// A window may set its app id only after it took the focus (a launcher that
// becomes the app, a toolkit that learns its id late): the new id counts.
// (sway 1.7 does not pass such a change on to this protocol.)
TEST(WayfireToplevels, FollowTheAppIdOfTheWindowInFront) {
    Wayfire wayfire;
    ASSERT_TRUE(wayfire.running());
    QTemporaryDir data;
    auto entries = std::make_shared<DesktopEntries>(
        std::vector<std::filesystem::path>{data.path().toStdString()}, "C.UTF-8");
    WlrToplevels source(wayfire.waylandDisplay(), "org.vintrel.Self", entries);
    wltest::Child window(
        {VINTREL_XDG_WINDOW_HELPER, "org.example.Splash", "org.example.Editor", "1000"},
        wayfire.clientEnv(), true);
    ASSERT_EQ(window.readLine(), "shown");
    ASSERT_TRUE(wltest::waitFor([&] { return bundleOf(source) == "org.example.Splash"; }))
        << bundleOf(source);
    ASSERT_EQ(window.readLine(), "changed");
    EXPECT_TRUE(wltest::waitFor([&] { return bundleOf(source) == "org.example.Editor"; }))
        << bundleOf(source);
}

TEST(WayfireIdle, CountsFromTheLastInputAndStopsAtAKey) {
    Wayfire wayfire;
    ASSERT_TRUE(wayfire.running());
    WaylandIdle idle(wayfire.waylandDisplay(), 2s);
    ASSERT_TRUE(wltest::waitFor([&] { return idle.isWatching(); }));
    ASSERT_NO_FATAL_FAILURE(wltest::expectIdleUntilAKey(idle, wayfire.waylandDisplay()));
}

}  // namespace
}  // namespace vintrel::platform

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
