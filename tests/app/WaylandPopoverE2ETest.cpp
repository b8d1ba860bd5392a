// The real binary on a headless sway, and on a headless KWin, with a
// StatusNotifierWatcher of the tests' own on a private session bus: the
// popover as a window of its own, opened and closed by the item's Activate and
// closed when the focus moves.

#include "BusTestSupport.h"
#include "KWinActivity.h"
#include "WaylandTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>

#include <optional>
#include <string>

namespace vintrel {
namespace {

using bustest::AppHome;
using bustest::PrivateBus;
using wltest::Sway;

struct View {
    QRect rect;
    bool focused = false;
    bool floating = false;
};

std::optional<View> findView(const QJsonObject& node, pid_t pid, bool floating) {
    if (node.value("pid").toInt() == pid) {
        const QJsonObject r = node.value("rect").toObject();
        return View{QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(),
                          r.value("height").toInt()),
                    node.value("focused").toBool(), floating};
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(key).toArray()) {
            if (auto view = findView(child.toObject(), pid, floating || key[0] == 'f')) return view;
        }
    }
    return std::nullopt;
}

// The window of process `pid` in sway's tree, if it has one.
std::optional<View> viewOf(const Sway& sway, pid_t pid) {
    QProcess swaymsg;
    swaymsg.start("swaymsg",
                  {"-s", QString::fromStdString(sway.ipcSocket()), "-r", "-t", "get_tree"});
    if (!swaymsg.waitForFinished(5000)) return std::nullopt;
    return findView(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object(), pid, false);
}

// The item's object, once it registered with the watcher.
std::optional<std::pair<std::string, std::string>> registeredItem(xtest::Child& watcher) {
    const std::optional<std::string> line = watcher.readLine(10000);
    if (!line) return std::nullopt;
    const QJsonObject item = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
    if (item.contains("error")) return std::nullopt;
    return std::pair{item.value("service").toString().toStdString(),
                     item.value("path").toString().toStdString()};
}

TEST(WaylandPopover, ActivateOpensItAtTheTopRightAndClosesIt_AsDoesTheFocusMovingAway) {
    Sway sway;
    ASSERT_TRUE(sway.running());
    PrivateBus session;
    ASSERT_TRUE(session.ok());
    std::vector<std::string> env = sway.clientEnv();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session.address());
    auto watcher = bustest::startFake("tray_watcher", {}, env);
    ASSERT_TRUE(watcher);
    auto editor = wltest::showWindow("org.example.Editor", sway.clientEnv());
    ASSERT_TRUE(editor);

    AppHome home;
    auto app = bustest::startApp(home, home.env("", env));
    const auto item = registeredItem(*watcher);
    ASSERT_TRUE(item) << "no item registered";
    const auto& [service, path] = *item;
    const auto activate = [&] {
        return bustest::call(session, service, path, "org.kde.StatusNotifierItem.Activate",
                             {"int32:0", "int32:0"});
    };
    const auto shown = [&] { return viewOf(sway, app->pid()).has_value(); };
    // Opens it, trying again while a close a moment ago still holds it shut.
    const auto open = [&] {
        for (int i = 0; i < 10; ++i) {
            if (!activate()) return false;
            if (wltest::waitFor(shown, 1000)) return true;
        }
        return false;
    };

    // Floating, fixed size, with the focus, in the output's top right corner
    // (1280 x 800, no bar) once sway has moved it there.
    ASSERT_TRUE(open());
    std::optional<View> view;
    EXPECT_TRUE(wltest::waitFor(
        [&] {
            view = viewOf(sway, app->pid());
            return view && view->rect.topRight() == QPoint(1279, 0);
        },
        5000))
        << (view ? view->rect.x() : -1) << "," << (view ? view->rect.y() : -1);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->floating);
    EXPECT_TRUE(view->focused);
    EXPECT_EQ(view->rect.width(), 340);
    EXPECT_GE(view->rect.height(), 430);

    // A second Activate closes it.
    ASSERT_TRUE(activate());
    EXPECT_TRUE(wltest::waitFor([&] { return !shown(); }, 5000));

    // The focus moving to another window closes it.
    ASSERT_TRUE(open());
    ASSERT_TRUE(sway.command("[app_id=org.example.Editor] focus"));
    EXPECT_TRUE(wltest::waitFor([&] { return !shown(); }, 5000));
}

// KWin places the window itself; KWin's own script, as the app's KDE source
// loads it, tells which window has the focus.
TEST(WaylandPopover, OnKWinActivateOpensItWithTheFocusAndClosesIt) {
    PrivateBus session;
    ASSERT_TRUE(session.ok());
    wltest::KWin kwin(session.address());
    const std::vector<std::string> env = kwin.clientEnv();
    auto watcher = bustest::startFake("tray_watcher", {}, env);
    ASSERT_TRUE(watcher);
    auto editor = wltest::showWindow("org.example.Editor", env);
    ASSERT_TRUE(editor);

    AppHome home;
    auto app = bustest::startApp(home, home.env("", env));
    const auto item = registeredItem(*watcher);
    ASSERT_TRUE(item) << "no item registered";
    const auto& [service, path] = *item;

    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session.address()),
                                                        QStringLiteral("focus"));
    platform::KWinActivity focus(
        bus, "test.self",
        std::make_shared<platform::DesktopEntries>(std::vector<std::filesystem::path>{}, "C"));
    const auto inFront = [&](const std::string& bundle) {
        return wltest::waitFor(
            [&] {
                const platform::FrontmostApp* app = focus.frontmostApplication();
                return app && app->bundle == bundle;
            },
            5000);
    };
    const auto activate = [&] {
        return bustest::call(session, service, path, "org.kde.StatusNotifierItem.Activate",
                             {"int32:0", "int32:0"});
    };
    ASSERT_TRUE(inFront("org.example.Editor"));
    ASSERT_TRUE(activate());
    EXPECT_TRUE(inFront(VINTREL_APP_ID));
    ASSERT_TRUE(activate());
    EXPECT_TRUE(inFront("org.example.Editor"));
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
