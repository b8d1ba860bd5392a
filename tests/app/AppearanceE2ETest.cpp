// The real binary's shot with the settings portal played on a private session
// bus: dark when the desktop prefers dark, also when it switches while running.

#include "AppTestSupport.h"
#include "BusTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

namespace vintrel {
namespace {

using apptest::AppHome;
using bustest::PrivateBus;

TEST(Appearance, TheShotFollowsTheDesktopsColorScheme) {
    const struct Case {
        const char* what;
        std::vector<std::string> portal;  // what Read answers, then what is announced
        bool dark;
    } cases[] = {
        {"prefers dark", {"1"}, true},
        {"prefers light", {"2"}, false},
        {"no preference", {"0"}, false},
        {"switches to dark after the start", {"2", "1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateBus session;
        ASSERT_TRUE(session.ok());
        const std::vector<std::string> bus = {"DBUS_SESSION_BUS_ADDRESS=" + session.address()};
        auto portal = bustest::startFake("portal_settings", c.portal, bus);
        ASSERT_TRUE(portal);
        AppHome home;
        const QString path = home.path("shot.png");
        auto app =
            apptest::startApp(home, home.env("", bus), {"--demo", "--shot", path.toStdString()},
                              apptest::Output::Stdout);
        ASSERT_TRUE(app->readLine(10000).has_value());
        const QImage shot(path, "PNG");
        ASSERT_FALSE(shot.isNull());

        // The margin left of the rows, and the brightest and darkest of the
        // title "今天" in the top-left corner.
        const double background = QColor(shot.pixel(10, shot.height() / 2)).lightnessF();
        double lightest = 0, darkest = 1;
        for (int y = 36; y < 72; ++y) {
            for (int x = 32; x < 96; ++x) {
                const double l = QColor(shot.pixel(x, y)).lightnessF();
                lightest = std::max(lightest, l);
                darkest = std::min(darkest, l);
            }
        }
        if (c.dark) {
            EXPECT_LT(background, 0.25);
            EXPECT_GT(lightest, 0.85) << "light text";
        } else {
            EXPECT_GT(background, 0.85);
            EXPECT_LT(darkest, 0.2) << "dark text";
        }
    }
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
