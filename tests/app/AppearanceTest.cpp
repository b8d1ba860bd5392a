/*
 * Checks how Appearance changes the application palette as a fake desktop announces color schemes.
 * Each test sets a theme palette before constructing Appearance, then compares the window colour
 * afterwards.
 */
#include "Appearance.h"
#include "FakePlatform.h"
#include "Style.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace vintrel {
namespace {

using platform::ColorScheme;
using platform::FakeColorScheme;

// The palette is global to the process, so it is saved before each test body and put back even
// when an assertion fails.
struct AppearanceTest : ::testing::Test {
    QPalette original = QGuiApplication::palette();
    ~AppearanceTest() override { QGuiApplication::setPalette(original); }
    static QColor window() { return QGuiApplication::palette().color(QPalette::Window); }
};

TEST_F(AppearanceTest, ALightThemeTurnsDarkWhileTheDesktopPrefersDark) {
    const QPalette light(QColor(0xef, 0xef, 0xef));
    QGuiApplication::setPalette(light);
    FakeColorScheme desktop;
    desktop.scheme = ColorScheme::PreferDark;
    Appearance appearance(&desktop);
    EXPECT_TRUE(style::isDark(QGuiApplication::palette())) << "the answer known at start";
    EXPECT_GT(style::primary(QGuiApplication::palette()).lightnessF(), 0.8) << "light text";

    for (const ColorScheme scheme : {ColorScheme::PreferLight, ColorScheme::NoPreference}) {
        // Going dark first makes each round a real switch back; otherwise the second would start
        // from a palette already light.
        desktop.announce(ColorScheme::PreferDark);
        desktop.announce(scheme);
        EXPECT_EQ(window(), light.color(QPalette::Window)) << int(scheme);
    }
}

TEST_F(AppearanceTest, AThemeThatIsDarkAlreadyKeepsItsColours) {
    // A dark colour with a tint of its own, so a replacement by some other dark palette would
    // show.
    const QPalette themeDark(QColor(0x20, 0x30, 0x40));
    QGuiApplication::setPalette(themeDark);
    FakeColorScheme desktop;
    Appearance appearance(&desktop);
    desktop.announce(ColorScheme::PreferDark);
    EXPECT_EQ(window(), themeDark.color(QPalette::Window));
}

}  // namespace
}  // namespace vintrel
