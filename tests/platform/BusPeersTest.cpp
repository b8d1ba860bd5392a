// The D-Bus clients of the desktop's services against stand-ins on a private
// session bus: services that go, come back, are taken over by a new owner, or
// are imitated by another client.

#include "DesktopEntries.h"
#include "GnomeActivity.h"
#include "MutterIdle.h"
#include "SessionLock.h"
#include "WaylandTestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vintrel::platform {
namespace {

using wltest::bundleOf;
using wltest::Child;
using wltest::SessionBus;
using wltest::waitFor;

// A stand-in from `script` on `bus`, once it said "ready".
std::unique_ptr<Child> startFake(const SessionBus& bus, const std::string& script,
                                 const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", script};
    argv.insert(argv.end(), args.begin(), args.end());
    auto fake = std::make_unique<Child>(
        argv,
        std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                 "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()},
        true);
    std::optional<std::string> line;
    while ((line = fake->readLine(10000)) && *line != "ready") {
    }
    return line ? std::move(fake) : nullptr;
}

std::unique_ptr<Child> startGnomeFake(const SessionBus& bus, const std::vector<std::string>& args) {
    return startFake(bus, VINTREL_PLATFORM_FAKES_DIR "/gnome_services.py", args);
}

QDBusConnection connect(const SessionBus& bus, const char* name) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                         QString::fromLatin1(name));
}

// Mutter gone from the bus, back, and replaced by a new shell: each new
// monitor gets its watch, and its idle time is what counts.
TEST(MutterIdleOnTheBus, WatchesEachNewMonitorAndSaysWhileThereIsNone) {
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    MutterIdle idle(connect(bus, "idle"), std::chrono::seconds(3));
    std::vector<bool> announced;
    QObject::connect(&idle, &MutterIdle::availabilityChanged,
                     [&](bool available) { announced.push_back(available); });
    const auto near = [&](double seconds) {
        return [&idle, seconds] { return std::abs(idle.secondsSinceLastInput() - seconds) < 1; };
    };

    // Started before Mutter: unknown, and said so.
    ASSERT_TRUE(waitFor([&] { return !announced.empty(); }));
    EXPECT_TRUE(std::isnan(idle.secondsSinceLastInput()));

    auto first = startGnomeFake(bus, {"idle-monitor", "10000"});
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitFor(near(10))) << idle.secondsSinceLastInput();
    EXPECT_EQ(first->readLine(), "AddIdleWatch 3000");

    first->kill();
    ASSERT_TRUE(waitFor([&] { return std::isnan(idle.secondsSinceLastInput()); }));

    auto second = startGnomeFake(bus, {"idle-monitor", "20000"});
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitFor(near(20))) << idle.secondsSinceLastInput();
    EXPECT_EQ(second->readLine(), "AddIdleWatch 3000");

    // Taken over without a moment of absence.
    auto third = startGnomeFake(bus, {"idle-monitor", "30000", "--replace"});
    ASSERT_TRUE(third);
    ASSERT_TRUE(waitFor(near(30))) << idle.secondsSinceLastInput();
    EXPECT_EQ(third->readLine(), "AddIdleWatch 3000");

    EXPECT_EQ(announced, (std::vector<bool>{false, true, false, true}));
}

// Only the owner of the extension's name speaks for the focus, whoever else
// sends the same signal, and a new owner that takes the name over is heard.
TEST(GnomeActivityOnTheBus, TakesTheFocusFromTheNamesOwnerOnly) {
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    QTemporaryDir data;
    auto entries = std::make_shared<DesktopEntries>(
        std::vector<std::filesystem::path>{data.path().toStdString()}, "C.UTF-8");
    GnomeActivity activity(connect(bus, "focus"), "org.vintrel.Vintrel", entries);
    const ShellFocusNames names = shellFocusNames("org.vintrel.Vintrel");
    const std::string service = names.service.toStdString(), path = names.path.toStdString(),
                      interface = names.interface.toStdString();
    const auto imitate = [&](const char* appId) {
        ASSERT_TRUE(startGnomeFake(bus, {"focus-signal", path, interface, appId}));
        // Time for the signal to arrive, were it taken.
        waitFor([] { return false; }, 300);
    };

    auto shell = startGnomeFake(bus, {"shell-focus", service, path, "org.example.Editor"});
    ASSERT_TRUE(shell);
    ASSERT_TRUE(waitFor([&] { return bundleOf(activity) == "org.example.Editor"; }))
        << bundleOf(activity);
    ASSERT_NO_FATAL_FAILURE(imitate("org.example.Impostor"));
    EXPECT_EQ(bundleOf(activity), "org.example.Editor");

    auto replacement =
        startGnomeFake(bus, {"shell-focus", service, path, "org.example.Viewer", "--replace"});
    ASSERT_TRUE(replacement);
    ASSERT_TRUE(waitFor([&] { return bundleOf(activity) == "org.example.Viewer"; }))
        << bundleOf(activity);
    ASSERT_NO_FATAL_FAILURE(imitate("org.example.Impostor"));
    EXPECT_EQ(bundleOf(activity), "org.example.Viewer");

    replacement->kill();
    ASSERT_TRUE(waitFor([&] { return !activity.isReporting(); }));
    EXPECT_EQ(activity.frontmostApplication(), nullptr);
}

// A screen saver that crashes while it shows leaves no lock behind.
TEST(SessionLockOnTheBus, AScreenSaverThatLeavesWhileActiveLeavesNoLock) {
    SessionBus bus;
    ASSERT_TRUE(bus.ok());
    auto saver = startFake(bus, VINTREL_APP_FAKES_DIR "/session_lock.py",
                           {"--freedesktop-active", "--gnome-active"});
    ASSERT_TRUE(saver);
    SessionLock lock(QDBusConnection(QString()), connect(bus, "lock"));
    ASSERT_TRUE(waitFor([&] { return lock.isSessionLocked(); }));
    saver->kill();
    EXPECT_TRUE(waitFor([&] { return !lock.isSessionLocked(); }));
}

}  // namespace
}  // namespace vintrel::platform

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
