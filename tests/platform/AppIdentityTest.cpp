/*
 * Checks that identifyApp reports no application for a screen locker's window, whether its
 * instance or its class gives it away, while similar names still count as applications.
 */
#include "AppIdentity.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace vintrel::platform {
namespace {

TEST(AppIdentity, AScreenLockerInFrontIsNoApplication) {
    QTemporaryDir tmp;
    // The folder is empty, so no desktop entry can supply an id, and the windows that are not
    // lockers are reported under their class, such as "Notes" for the instance "i3lock-notes".
    DesktopEntries entries({std::filesystem::path(tmp.path().toStdString())}, "C");
    const struct Case {
        const char* instance;
        const char* wmClass;
        std::optional<std::string> bundle;
    } cases[] = {
        {"i3lock", "i3lock", std::nullopt},
        {"xsecurelock", "XSecureLock", std::nullopt},
        {"xscreensaver", "XScreenSaver", std::nullopt},
        {"slock", "", std::nullopt},
        {"", "Light-locker", std::nullopt},
        // Only the lockers themselves, not their settings or look-alikes.
        {"xscreensaver-settings", "XScreenSaver-settings", "XScreenSaver-settings"},
        {"i3lock-notes", "Notes", "Notes"},
    };
    for (const Case& c : cases) {
        WindowIdentity window;
        window.wmInstance = c.instance;
        window.wmClass = c.wmClass;
        window.pid = 4242;
        EXPECT_EQ(identifyApp(window, entries, 1, "org.vintrel.Vintrel").bundle, c.bundle)
            << c.instance << "," << c.wmClass;
    }
}

}  // namespace
}  // namespace vintrel::platform
