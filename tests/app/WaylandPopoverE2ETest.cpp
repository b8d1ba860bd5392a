// The real binary on a headless sway, and on a headless KWin, with a
// StatusNotifierWatcher of the tests' own on a private session bus: the
// popover as a window of its own, opened and closed by the item's Activate and
// closed when the focus moves. Then in real trays: waybar's on sway, and GNOME
// Shell's with the AppIndicator extension.

#include "BusTestSupport.h"
#include "GnomeActivity.h"
#include "GnomeTestSupport.h"
#include "KWinActivity.h"
#include "WaylandTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace vintrel {
namespace {

using bustest::AppHome;
using bustest::PrivateBus;
using wltest::Sway;

// A headless sway and a private session bus, and the environment of clients
// that use both.
struct SwayWithBus {
    Sway sway;
    PrivateBus session;
    std::vector<std::string> env = sway.clientEnv();

    SwayWithBus() { env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session.address()); }
    bool ok() const { return sway.running() && session.ok(); }
};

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

// What the watcher (or the reader of a real one) says of the item once it
// registered.
std::optional<QJsonObject> registeredItem(xtest::Child& watcher) {
    const std::optional<std::string> line = watcher.readLine(10000);
    if (!line) return std::nullopt;
    const QJsonObject item = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
    if (item.contains("error")) return std::nullopt;
    return item;
}

// Activate on the item, as a tray's click sends it.
bool activateItem(const std::string& busAddress, const QJsonObject& item) {
    // Qt keeps connections by name: one per bus.
    const QString address = QString::fromStdString(busAddress);
    QDBusConnection bus = QDBusConnection::connectToBus(address, "activate " + address);
    QDBusMessage call = QDBusMessage::createMethodCall(
        item.value("service").toString(), item.value("path").toString(),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call.setArguments({0, 0});
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

// Opens the popover, trying again while a close a moment ago still holds it
// shut.
bool openPopover(const std::function<bool()>& activate, const std::function<bool()>& shown) {
    for (int i = 0; i < 10; ++i) {
        if (!activate()) return false;
        if (wltest::waitFor(shown, 1000)) return true;
    }
    return false;
}

TEST(WaylandPopover, ActivateOpensItAtTheTopRightAndClosesIt_AsDoesTheFocusMovingAway) {
    SwayWithBus desktop;
    ASSERT_TRUE(desktop.ok());
    const auto& [sway, session, env] = desktop;
    auto watcher = bustest::startFake("tray_watcher", {}, env);
    ASSERT_TRUE(watcher);
    auto editor = wltest::showWindow("org.example.Editor", sway.clientEnv());
    ASSERT_TRUE(editor);

    AppHome home;
    auto app = bustest::startApp(home, home.env("", env));
    const std::optional<QJsonObject> item = registeredItem(*watcher);
    ASSERT_TRUE(item) << "no item registered";
    const auto activate = [&] { return activateItem(session.address(), *item); };
    const auto shown = [&] { return viewOf(sway, app->pid()).has_value(); };
    const auto open = [&] { return openPopover(activate, shown); };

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

// What a panel shows of the item: an icon, and our name as title and tooltip.
void expectOurItem(const QJsonObject& item) {
    EXPECT_TRUE(!item.value("icon_sizes").toArray().isEmpty() ||
                !item.value("icon_name").toString().isEmpty());
    EXPECT_EQ(item.value("title").toString(), "Vintrel");
    EXPECT_EQ(item.value("tooltip").toString(), "Vintrel");
}

// waybar's tray on the same sway: waybar owns the watcher and hosts the item.
TEST(WaylandPopover, InWaybarsTrayTheItemShowsItselfAndActivateOpensAndClosesIt) {
    SwayWithBus desktop;
    ASSERT_TRUE(desktop.ok());
    const auto& [sway, session, env] = desktop;

    // A bar with the tray alone, on top of the output.
    QTemporaryDir bar;
    QFile config(bar.filePath("config")), style(bar.filePath("style.css"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly) && style.open(QIODevice::WriteOnly));
    config.write(R"({"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"]})");
    config.close();
    style.close();
    xtest::Child waybar(
        {"waybar", "-c", config.fileName().toStdString(), "-s", style.fileName().toStdString()},
        env);
    auto items = bustest::startFake("tray_items", {}, env);
    ASSERT_TRUE(items) << "waybar's watcher never came";

    AppHome home;
    auto app = bustest::startApp(home, home.env("", env));
    const std::optional<QJsonObject> item = registeredItem(*items);
    ASSERT_TRUE(item) << "no item registered with waybar";
    expectOurItem(*item);

    const auto activate = [&] { return activateItem(session.address(), *item); };
    const auto shown = [&] { return viewOf(sway, app->pid()).has_value(); };
    ASSERT_TRUE(openPopover(activate, shown));
    ASSERT_TRUE(activate());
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
    const std::optional<QJsonObject> item = registeredItem(*watcher);
    ASSERT_TRUE(item) << "no item registered";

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
    const auto activate = [&] { return activateItem(session.address(), *item); };
    ASSERT_TRUE(inFront("org.example.Editor"));
    ASSERT_TRUE(activate());
    EXPECT_TRUE(inFront(VINTREL_APP_ID));
    ASSERT_TRUE(activate());
    EXPECT_TRUE(inFront("org.example.Editor"));
}

// GNOME Shell's panel with the AppIndicator extension, which owns the watcher
// inside the shell, and our extension installed but not enabled yet: the app
// keeps its tray item there. The shell says which window has the focus, and
// the accessibility bus what the popover shows.
TEST(WaylandPopover, InGnomesAppIndicatorTrayTheItemShowsItselfAndActivateOpensAndClosesIt) {
    const QString appIndicator = QStringLiteral("ubuntu-appindicators@ubuntu.com");
    wltest::GnomeShell shell(QStringLiteral(VINTREL_GNOME_EXTENSION_DIR), false, {appIndicator},
                             true);
    ASSERT_TRUE(shell.ok());
    ASSERT_EQ(shell.extensionState(appIndicator), std::make_pair(1, QString()));
    const std::vector<std::string> env = shell.clientEnv();
    auto editor = wltest::showWindow("org.example.Editor", env);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(shell.leaveOverview());
    const auto focusPid = [&] {
        return shell
            .eval(QStringLiteral("(() => { const w = global.display.focus_window;"
                                 "return w ? w.get_pid() : 0; })()"))
            .value_or(QString())
            .toLongLong();
    };
    const auto inFront = [&](pid_t pid) {
        return wltest::waitFor([&] { return focusPid() == pid; }, 5000);
    };
    ASSERT_TRUE(inFront(editor->pid())) << focusPid();
    auto items = bustest::startFake("tray_items", {}, env);
    ASSERT_TRUE(items) << "the extension's watcher never came";

    AppHome home;
    std::vector<std::string> appEnv = home.env("", env);
    appEnv.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    auto app = bustest::startApp(home, appEnv);
    const std::optional<QJsonObject> item = registeredItem(*items);
    ASSERT_TRUE(item) << "no item registered with the extension";
    expectOurItem(*item);

    const auto activate = [&] { return activateItem(shell.sessionBus(), *item); };
    ASSERT_TRUE(openPopover(activate, [&] { return focusPid() == app->pid(); })) << focusPid();
    // Its content on screen, as a screen reader finds it. The day's figures
    // are painted and carry no accessible text: the footer's controls do.
    auto texts = bustest::startFake("shown_texts", {std::to_string(app->pid())}, env);
    ASSERT_TRUE(texts);
    std::string shown;
    const auto showsUntil = [&](const std::function<bool()>& done) {
        return wltest::waitFor(
            [&] {
                if (const auto line = texts->readLine(100)) shown = *line;
                return done();
            },
            10000);
    };
    EXPECT_TRUE(showsUntil([&] { return shown.find("\"暂停记录\"") != std::string::npos; }))
        << shown;

    ASSERT_TRUE(activate());
    EXPECT_TRUE(inFront(editor->pid())) << focusPid();
    EXPECT_TRUE(showsUntil([&] { return shown == "[]"; })) << shown;
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
