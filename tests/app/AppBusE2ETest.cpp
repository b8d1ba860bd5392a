// The real binary under Xvfb on a private session bus, reached the way a
// desktop reaches a D-Bus application: its id as a bus name and
// org.freedesktop.Application on the path made of it.

#include "AppTestSupport.h"
#include "BusTestSupport.h"
#include "XTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vintrel {
namespace {

using apptest::AppHome;
using bustest::PrivateBus;
using xtest::XServer;

const std::string kName = "org.vintrel.Vintrel";
const std::string kPath = "/org/vintrel/Vintrel";

bool nameOwned(const PrivateBus& bus) {
    const auto reply =
        bustest::callForReply(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", {"string:" + kName});
    return reply && reply->find("boolean true") != std::string::npos;
}

// One org.freedesktop.Application call with gdbus, which sends the
// interface's av and a{sv} (dbus-send cannot); true when answered without
// error.
bool callApp(const PrivateBus& bus, const std::string& method,
             const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"gdbus",  "call",     "--session",
                                     "--dest", kName,      "--object-path",
                                     kPath,    "--method", "org.freedesktop.Application." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    xtest::Child gdbus(argv, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}, true);
    while (gdbus.readLine(5000)) {
    }
    return gdbus.wait(5000) == 0;
}

bool action(const PrivateBus& bus, const std::string& name) {
    return callApp(bus, "ActivateAction", {name, "[]", "{}"});
}

TEST(DBusApplication, TheRunningAppAnswersActivationAndItsActionsThenLeavesTheBusOnQuit) {
    XServer x;
    ASSERT_TRUE(x.ok());
    PrivateBus session;
    ASSERT_TRUE(session.ok());
    const std::vector<std::string> bus = {"DBUS_SESSION_BUS_ADDRESS=" + session.address()};
    AppHome home;
    auto app = apptest::startApp(home, home.env(x.display(), bus));
    ASSERT_TRUE(bustest::waitFor([&] { return nameOwned(session); }, 5000));

    apptest::Screen screen(x.display());
    const auto shown = [&](bool wanted) {
        return bustest::waitFor([&] { return screen.popover(app->pid()).has_value() == wanted; },
                                5000);
    };
    struct Step {
        std::string action;  // empty: Activate
        bool shownAfter;
    };
    for (const Step& step :
         {Step{"show-popover", true}, Step{"show-popover", true}, Step{"toggle-popover", false},
          Step{"", true}, Step{"hide-popover", false}, Step{"toggle-popover", true},
          Step{"toggle-popover", false}}) {
        // Just after closing, the popover does not reopen: that is the click
        // that closed it.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (step.action.empty()) {
            ASSERT_TRUE(callApp(session, "Activate", {"{}"}));
        } else {
            ASSERT_TRUE(action(session, step.action)) << step.action;
        }
        EXPECT_TRUE(shown(step.shownAfter)) << (step.action.empty() ? "Activate" : step.action);
    }
    // Open: the app opens no files, it shows itself.
    ASSERT_TRUE(callApp(session, "Open", {"['file:///tmp/x']", "{}"}));
    EXPECT_TRUE(shown(true));
    EXPECT_FALSE(action(session, "no-such-action"));

    // A second start leaves the bus name with the first.
    auto second = apptest::startApp(home, home.env(x.display(), bus));
    EXPECT_EQ(second->wait(10000), 0);
    EXPECT_TRUE(nameOwned(session));

    ASSERT_TRUE(action(session, "quit"));
    EXPECT_EQ(app->wait(5000), 0);
    EXPECT_FALSE(nameOwned(session));
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
