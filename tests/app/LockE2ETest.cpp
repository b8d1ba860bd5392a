// The real binary under Xvfb with logind and the screen savers played by a
// stand-in on private buses: no second counts while the session is locked.

#include "AppTestSupport.h"
#include "BusTestSupport.h"
#include "XTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

namespace vintrel {
namespace {

using apptest::AppHome;
using bustest::PrivateBus;
using xtest::Child;
using xtest::XServer;

const std::string kSession = "/org/freedesktop/login1/session/_31";

// A new window of class `name` in front; it stays while the result lives.
std::unique_ptr<Child> bringToFront(const XServer& x, const std::string& name) {
    auto window = std::make_unique<Child>(
        std::vector<std::string>{VINTREL_WINDOW_HELPER, "--class", name + "," + name, "--activate"},
        std::vector<std::string>{"DISPLAY=" + x.display()}, true);
    EXPECT_TRUE(window->readLine().has_value()) << name;
    return window;
}

// Time for at least two of the app's once-a-second samples.
void letTwoSecondsPass() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

int secondsOf(const QJsonObject& day, const char* bundle) {
    return day.value("apps").toObject().value(bundle).toObject().value("seconds").toInt(0);
}

// Every window that is in front while locked is brought there after the lock
// was announced and replaced before the unlock, so that each second belongs
// to one phase.
TEST(LockedSession, SecondsCountBeforeAndAfterALockButNeverDuringIt) {
    XServer x;
    ASSERT_TRUE(x.ok());
    PrivateBus system, session;
    ASSERT_TRUE(system.ok() && session.ok());
    const std::vector<std::string> buses = {"DBUS_SYSTEM_BUS_ADDRESS=" + system.address(),
                                            "DBUS_SESSION_BUS_ADDRESS=" + session.address()};
    // GNOME's screen saver is already up when the app starts.
    auto fake = bustest::startFake("session_lock", {"--gnome-active"}, buses);
    ASSERT_TRUE(fake);

    auto window = bringToFront(x, "locked-at-start");
    AppHome home;
    auto app = apptest::startApp(home, home.env(x.display(), buses));
    letTwoSecondsPass();
    window = bringToFront(x, "before");
    ASSERT_TRUE(bustest::call(session, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                              "org.gnome.ScreenSaver.SetActive", {"boolean:false"}));
    letTwoSecondsPass();

    // logind's hint, as GNOME and KDE set it.
    ASSERT_TRUE(bustest::call(system, "org.freedesktop.login1", kSession,
                              "org.freedesktop.login1.Session.SetLockedHint", {"boolean:true"}));
    window = bringToFront(x, "locked-logind");
    letTwoSecondsPass();
    window = bringToFront(x, "between");
    ASSERT_TRUE(bustest::call(system, "org.freedesktop.login1", kSession,
                              "org.freedesktop.login1.Session.SetLockedHint", {"boolean:false"}));
    letTwoSecondsPass();

    // The freedesktop screen saver, as KDE and XFCE have it.
    ASSERT_TRUE(bustest::call(session, "org.freedesktop.ScreenSaver",
                              "/org/freedesktop/ScreenSaver",
                              "org.freedesktop.ScreenSaver.SetActive", {"boolean:true"}));
    window = bringToFront(x, "locked-saver");
    letTwoSecondsPass();
    window = bringToFront(x, "after");
    ASSERT_TRUE(bustest::call(session, "org.freedesktop.ScreenSaver",
                              "/org/freedesktop/ScreenSaver",
                              "org.freedesktop.ScreenSaver.SetActive", {"boolean:false"}));
    letTwoSecondsPass();

    ::kill(app->pid(), SIGTERM);
    ASSERT_EQ(app->wait(5000), 0);
    const QJsonObject day = home.today();
    for (const char* counted : {"before", "between", "after"})
        EXPECT_GE(secondsOf(day, counted), 1) << counted;
    for (const char* locked : {"locked-at-start", "locked-logind", "locked-saver"})
        EXPECT_EQ(secondsOf(day, locked), 0) << locked;
}

TEST(LockedSession, WithoutDBusSecondsCountAndALockerWindowStopsThem) {
    XServer x;
    ASSERT_TRUE(x.ok());
    AppHome home;
    const std::string nowhere = "unix:path=" + home.path("no-bus").toStdString();
    auto window = bringToFront(x, "editor");
    auto app =
        apptest::startApp(home, home.env(x.display(), {"DBUS_SYSTEM_BUS_ADDRESS=" + nowhere,
                                                       "DBUS_SESSION_BUS_ADDRESS=" + nowhere}));
    letTwoSecondsPass();
    // A bare window manager's locker says nothing on D-Bus; its window does.
    window = bringToFront(x, "i3lock");
    letTwoSecondsPass();
    ::kill(app->pid(), SIGTERM);
    ASSERT_EQ(app->wait(5000), 0);
    const QJsonObject day = home.today();
    EXPECT_GE(secondsOf(day, "editor"), 1);
    EXPECT_EQ(day.value("apps").toObject().size(), 1) << "the locker's window counted";
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
