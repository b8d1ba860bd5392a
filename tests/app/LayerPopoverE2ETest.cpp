// The popover as a wlr layer surface: the real binary on headless sway,
// Wayfire and labwc, with waybar's tray at the top or the bottom of the
// output, clicked with a virtual pointer as a mouse would. Where the popover
// is comes from the compositor itself: a click inside it reaches its surface
// at a position the app's Wayland log shows (WAYLAND_DEBUG), and a click
// outside it closes it.

#include "AppTestSupport.h"
#include "BusTestSupport.h"
#include "LayerPopoverSupport.h"
#include "WaylandTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPoint>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vintrel {
namespace {

using apptest::AppHome;
using namespace layertest;

struct Case {
    Desktop desktop;
    bool top;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.desktop.name << (c.top ? "Top" : "Bottom");
}

class LayerPopover : public testing::TestWithParam<Case> {};

// Clicked on waybar's icon, the popover opens against the bar's inner edge
// with the icon within its span, given its layer role before its first frame
// (never shown elsewhere first, never a window of its own); the icon or Escape
// closes it again, three times, and then a click on the window in the middle
// closes it.
TEST_P(LayerPopover, ClickedOnWaybarsIconItOpensAgainstTheBarAndAClickElsewhereClosesIt) {
    const Case& c = GetParam();
    if (QStandardPaths::findExecutable(c.desktop.program).isEmpty())
        GTEST_SKIP() << c.desktop.program.toStdString() << " is not installed";
    std::vector<std::string> env;
    std::shared_ptr<void> compositor = c.desktop.start(env);
    ASSERT_TRUE(compositor) << c.desktop.name << " did not start";
    bustest::PrivateBus session;
    ASSERT_TRUE(session.ok());
    const std::vector<std::string> clientEnv = env;
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session.address());
    auto editor = wltest::showWindow("org.example.Editor", clientEnv);
    ASSERT_TRUE(editor);

    Waybar waybar(c.top, env);
    auto items = bustest::startFake("tray_items", {}, env);
    ASSERT_TRUE(items) << "waybar's watcher never came";
    AppHome home;
    std::vector<std::string> appEnv = home.env("", env);
    appEnv.push_back("WAYLAND_DEBUG=1");
    auto app = apptest::startApp(home, appEnv, {}, apptest::Output::StdoutAndStderr);
    ASSERT_TRUE(items->readLine(10000)) << "no item registered with waybar";

    const QSize output = c.desktop.output;
    const int bar = Waybar::kHeight;
    const QPoint icon(output.width() - 9, c.top ? bar / 2 : output.height() - bar / 2);
    Mouse mouse(output, clientEnv);
    PopoverLog log(*app);
    // Clicks further apart than a double click: waybar would activate twice.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); };
    const auto open = [&]() -> PopoverLog::Opening* {
        // waybar shows the icon a moment after the item registered.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const size_t before = log.openings().size();
            if (!mouse.click(icon)) {
                ADD_FAILURE() << "the mouse did not click";
                return nullptr;
            }
            if (log.until([&] { return log.openings().size() > before && log.last()->drawnAt; },
                          1500))
                return log.last();
            pause();
        }
        return nullptr;
    };

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        PopoverLog::Opening* shown = open();
        ASSERT_TRUE(shown) << "the click on the icon opened nothing";
        // The next click only once the compositor shows it, as a user's comes:
        // one between its frame and its mapping is a click elsewhere. (sway
        // 1.7 does not always say it put a surface on an output: a moment.)
        log.until([&] { return shown->onScreen; }, 600);
        EXPECT_FALSE(shown->drawnBeforeRole);
        EXPECT_EQ(shown->size.width(), 340);
        EXPECT_GE(shown->size.height(), 430);
        if (round == 0) {
            // A click on the popover's row along the bar's inner edge, straight
            // off the icon, lands on it: the compositor says where on it.
            const int inner = c.top ? bar : output.height() - bar - 1;
            ASSERT_TRUE(mouse.click({icon.x(), inner}));
            ASSERT_TRUE(log.until([&] { return log.last()->pointer.has_value(); }))
                << "the click next to the bar missed the popover";
            const QPoint local = log.last()->pointer->toPoint();
            const QPoint topLeft(icon.x() - local.x(), inner - local.y());
            if (c.top) {
                EXPECT_EQ(topLeft.y(), bar);
            } else {
                EXPECT_EQ(topLeft.y() + shown->size.height() - 1, inner);
            }
            EXPECT_LE(topLeft.x(), icon.x());
            EXPECT_LE(topLeft.x() + 340, output.width());
            EXPECT_FALSE(log.last()->closed) << "a click on it closed it";
        }
        if (round == 1) {
            // It has the keyboard: Escape, typed on a virtual keyboard once
            // the app had a moment to see the keyboard come.
            xtest::Child escape({"wtype", "-s", "300", "-k", "Escape"}, clientEnv);
            ASSERT_EQ(escape.wait(5000), 0);
            EXPECT_TRUE(log.until([&] { return log.last()->closed; })) << "Escape left it open";
            pause();
            continue;
        }
        // The icon again (on sway the bar lies above the transparent layer
        // that catches clicks elsewhere, and waybar closes it), or, the last
        // time, the window in the middle.
        const QPoint elsewhere = round < 3 ? icon : QPoint(output.width() / 2, output.height() / 2);
        ASSERT_TRUE(mouse.click(elsewhere));
        EXPECT_TRUE(log.until([&] { return log.last()->closed; })) << "still open";
        pause();
    }
    EXPECT_FALSE(log.toplevel()) << "the app made a window of its own";
}

INSTANTIATE_TEST_SUITE_P(, LayerPopover,
                         testing::Values(Case{kSway, true}, Case{kSway, false},
                                         Case{kWayfire, true}, Case{kWayfire, false},
                                         Case{kLabwc, true}, Case{kLabwc, false}),
                         [](const auto& info) {
                             return info.param.desktop.name + (info.param.top ? "Top" : "Bottom");
                         });

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
