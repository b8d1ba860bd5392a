// Real headless wlroots compositors other than sway: Wayfire, and labwc where
// it is installed (Debian 13 and later). The real binary records the window
// in front, found through the compositor's wlr foreign-toplevel protocol, and
// idle time comes from its idle notifications (Wayfire 0.7 has
// org_kde_kwin_idle only; Wayfire 0.9 and later, and labwc,
// ext_idle_notifier_v1).

#include "WaylandIdle.h"
#include "WaylandTestSupport.h"
#include "WlrToplevels.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vintrel::platform {
namespace {

using namespace std::chrono_literals;
using wltest::bundleOf;
using wltest::Labwc;
using wltest::Wayfire;

enum class Compositor { Wayfire, Labwc };

// The compositor of the test's parameter, started.
class OnWlroots : public testing::TestWithParam<Compositor> {
  protected:
    void SetUp() override {
        if (GetParam() == Compositor::Labwc) {
            if (!Labwc::installed())
                GTEST_SKIP() << "labwc is not installed (Debian 13 and later have it)";
            labwc_.emplace();
            ASSERT_TRUE(labwc_->running());
        } else {
            wayfire_.emplace();
            ASSERT_TRUE(wayfire_->running());
        }
    }
    std::string waylandDisplay() const {
        return wayfire_ ? wayfire_->waylandDisplay() : labwc_->waylandDisplay();
    }
    std::vector<std::string> clientEnv() const {
        return wayfire_ ? wayfire_->clientEnv() : labwc_->clientEnv();
    }

  private:
    std::optional<Wayfire> wayfire_;
    std::optional<Labwc> labwc_;
};

INSTANTIATE_TEST_SUITE_P(Wlroots, OnWlroots,
                         testing::Values(Compositor::Wayfire, Compositor::Labwc),
                         [](const auto& info) {
                             return info.param == Compositor::Labwc ? "Labwc" : "Wayfire";
                         });

TEST_P(OnWlroots, TheAppRecordsTheAppInFrontUnderItsChineseName) {
    wltest::expectRecordedSwitch(clientEnv());
}

// A window may set its app id only after it took the focus (a launcher that
// becomes the app, a toolkit that learns its id late): the new id counts.
// (sway 1.7 does not pass such a change on to this protocol.)
TEST_P(OnWlroots, ToplevelsFollowTheAppIdOfTheWindowInFront) {
    QTemporaryDir data;
    auto entries = std::make_shared<DesktopEntries>(
        std::vector<std::filesystem::path>{data.path().toStdString()}, "C.UTF-8");
    WlrToplevels source(waylandDisplay(), "org.vintrel.Self", entries);
    wltest::Child window(
        {VINTREL_XDG_WINDOW_HELPER, "org.example.Splash", "org.example.Editor", "1000"},
        clientEnv(), true);
    ASSERT_EQ(window.readLine(), "shown");
    ASSERT_TRUE(wltest::waitFor([&] { return bundleOf(source) == "org.example.Splash"; }))
        << bundleOf(source);
    ASSERT_EQ(window.readLine(), "changed");
    EXPECT_TRUE(wltest::waitFor([&] { return bundleOf(source) == "org.example.Editor"; }))
        << bundleOf(source);
}

TEST_P(OnWlroots, IdleCountsFromTheLastInputAndStopsAtAKey) {
    const std::string display = waylandDisplay();
    WaylandIdle idle(display, 2s);
    ASSERT_TRUE(wltest::waitFor([&] { return idle.isWatching(); }));
    ASSERT_NO_FATAL_FAILURE(wltest::expectIdleUntilAKey(idle, display));
}

}  // namespace
}  // namespace vintrel::platform

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
