// A real headless Wayfire 0.7: the real binary records the window in front,
// found through Wayfire's wlr foreign-toplevel protocol, and idle time comes
// from its org_kde_kwin_idle (it has no ext_idle_notifier_v1).

#include "WaylandIdle.h"
#include "WaylandTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vintrel::platform {
namespace {

using namespace std::chrono_literals;
using wltest::Wayfire;

TEST(WayfireApp, RecordsTheAppInFrontUnderItsChineseName) {
    Wayfire wayfire;
    ASSERT_TRUE(wayfire.running());
    wltest::expectRecordedSwitch(wayfire.clientEnv());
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
