// The real binary on a headless sway, and on a headless KWin, with a
// StatusNotifierWatcher of the tests' own on a private session bus: the
// popover as a window of its own, opened and closed by the item's Activate and
// closed when the focus moves. Then in real trays: waybar's on sway, and GNOME
// Shell's with the AppIndicator extension.

#include "AppTestSupport.h"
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

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace vintrel {
namespace {

using apptest::AppHome;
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
    auto app = apptest::startApp(home, home.env("", env));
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

// The usable area of sway's focused workspace: the output without its bars.
QRect usableArea(const Sway& sway) {
    QProcess swaymsg;
    swaymsg.start("swaymsg",
                  {"-s", QString::fromStdString(sway.ipcSocket()), "-r", "-t", "get_workspaces"});
    if (!swaymsg.waitForFinished(5000)) return {};
    for (const QJsonValue& value :
         QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).array()) {
        const QJsonObject workspace = value.toObject();
        if (!workspace.value("focused").toBool()) continue;
        const QJsonObject r = workspace.value("rect").toObject();
        return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(),
                     r.value("height").toInt());
    }
    return {};
}

// waybar on every output, 30 high, with the tray alone at the right end of
// its bar, at `position` ("top" or "bottom").
class Waybar {
  public:
    Waybar(const char* position, const std::vector<std::string>& env) {
        QFile config(dir_.filePath("config")), style(dir_.filePath("style.css"));
        if (!config.open(QIODevice::WriteOnly) || !style.open(QIODevice::WriteOnly)) return;
        config.write(QByteArray(R"({"layer": "top", "position": ")") + position +
                     R"(", "height": 30, "modules-right": ["tray"]})");
        config.close();
        style.close();
        process_.emplace(std::vector<std::string>{"waybar", "-c", config.fileName().toStdString(),
                                                  "-s", style.fileName().toStdString()},
                         env);
    }

  private:
    QTemporaryDir dir_;
    std::optional<xtest::Child> process_;
};

// waybar's tray on the same sway, its bar at the top or at the bottom: waybar
// owns the watcher and hosts the item. The popover opens against the bar's
// inner edge at its right end, where the tray is, in its place from the first
// time sway lists it, and closes on a click outside it, also after it was
// closed and opened again several times.
class InWaybarsTray : public testing::TestWithParam<const char*> {};

TEST_P(InWaybarsTray, ActivateOpensItAgainstTheBarAtTheTraysEndAndAClickElsewhereClosesIt) {
    const bool top = std::string(GetParam()) == "top";
    SwayWithBus desktop;
    ASSERT_TRUE(desktop.ok());
    const auto& [sway, session, env] = desktop;
    auto editor = wltest::showWindow("org.example.Editor", sway.clientEnv());
    ASSERT_TRUE(editor);

    Waybar waybar(GetParam(), env);
    auto items = bustest::startFake("tray_items", {}, env);
    ASSERT_TRUE(items) << "waybar's watcher never came";
    const QRect output(0, 0, 1280, 800);
    const QRect usable = top ? QRect(0, 30, 1280, 770) : QRect(0, 0, 1280, 770);
    ASSERT_TRUE(wltest::waitFor([&] { return usableArea(sway) == usable; }, 5000));

    AppHome home;
    auto app = apptest::startApp(home, home.env("", env));
    const std::optional<QJsonObject> item = registeredItem(*items);
    ASSERT_TRUE(item) << "no item registered with waybar";
    expectOurItem(*item);

    const auto activate = [&] { return activateItem(session.address(), *item); };
    std::optional<View> first;
    const auto shown = [&] {
        if (!first) first = viewOf(sway, app->pid());
        return first.has_value();
    };
    ASSERT_TRUE(openPopover(activate, shown));
    const std::optional<View> view = viewOf(sway, app->pid());
    ASSERT_TRUE(view);
    EXPECT_EQ(first->rect, view->rect);
    EXPECT_TRUE(view->focused);
    EXPECT_EQ(view->rect.right(), output.right());
    if (top) {
        EXPECT_EQ(view->rect.top(), usable.top()) << view->rect.y();
    } else {
        EXPECT_EQ(view->rect.bottom(), usable.bottom()) << view->rect.y();
    }
    EXPECT_EQ(view->rect.width(), 340);

    // Closed and opened again, three times, in the same place each time; then
    // a click on the other window (tiled, the whole usable area) closes it.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(activate());
        ASSERT_TRUE(wltest::waitFor([&] { return !viewOf(sway, app->pid()); }, 5000));
        first.reset();
        ASSERT_TRUE(openPopover(activate, shown));
        EXPECT_EQ(first->rect, view->rect);
    }
    xtest::Child click({VINTREL_SWAY_CLICK, "200", "400", "1280", "800"}, sway.clientEnv());
    ASSERT_EQ(click.wait(5000), 0);
    EXPECT_TRUE(wltest::waitFor([&] { return !viewOf(sway, app->pid()); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(WaylandPopover, InWaybarsTray, testing::Values("top", "bottom"),
                         [](const auto& info) { return std::string(info.param); });

// Two outputs side by side, each with its bar at the top: the popover opens
// on the output whose bar the pointer is on (sway focuses the output under the
// pointer), at that bar's tray end.
TEST(WaylandPopover, OnSwayWithTwoOutputsItOpensAtTheBarThePointerIsOn) {
    SwayWithBus desktop;
    ASSERT_TRUE(desktop.ok());
    const auto& [sway, session, env] = desktop;
    ASSERT_TRUE(sway.command("create_output"));
    // Placed explicitly: sway would arrange them the other way round.
    ASSERT_TRUE(sway.command("output HEADLESS-1 position 0 0"));
    ASSERT_TRUE(sway.command("output HEADLESS-2 resolution 1280x800 position 1280 0"));
    Waybar waybar("top", env);
    auto items = bustest::startFake("tray_items", {}, env);
    ASSERT_TRUE(items) << "waybar's watcher never came";
    AppHome home;
    auto app = apptest::startApp(home, home.env("", env));
    const std::optional<QJsonObject> item = registeredItem(*items);
    ASSERT_TRUE(item) << "no item registered with waybar";
    const auto activate = [&] { return activateItem(session.address(), *item); };
    const auto shown = [&] { return viewOf(sway, app->pid()).has_value(); };

    for (const int left : {1280, 0}) {
        SCOPED_TRACE(left);
        // The pointer onto that output's bar, away from the tray.
        xtest::Child click({VINTREL_SWAY_CLICK, std::to_string(left + 600), "10", "2560", "800"},
                           sway.clientEnv());
        ASSERT_EQ(click.wait(5000), 0);
        ASSERT_TRUE(wltest::waitFor([&] { return usableArea(sway).left() == left; }, 5000));
        ASSERT_TRUE(openPopover(activate, shown));
        const std::optional<View> view = viewOf(sway, app->pid());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->rect.topRight(), QPoint(left + 1279, 30));
        ASSERT_TRUE(activate());
        EXPECT_TRUE(wltest::waitFor([&] { return !shown(); }, 5000));
    }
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
    auto app = apptest::startApp(home, home.env("", env));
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

// What KWin says of a window of the app, as the kwin_windows fake reports it.
struct KWinWindow {
    QRect frame;
    bool skipTaskbar, skipSwitcher, skipPager, keepAbove;
};

// The first report on the popover (the window with the app's name) that
// `done` accepts.
std::optional<KWinWindow> kwinReport(xtest::Child& windows,
                                     const std::function<bool(const KWinWindow&)>& done) {
    std::optional<KWinWindow> last;
    const bool found = wltest::waitFor(
        [&] {
            const std::optional<std::string> line = windows.readLine(100);
            if (!line) return false;
            const QJsonObject w =
                QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
            if (w.value("caption").toString() != "Vintrel") return false;
            last = KWinWindow{QRect(w.value("x").toInt(), w.value("y").toInt(),
                                    w.value("width").toInt(), w.value("height").toInt()),
                              w.value("skipTaskbar").toBool(), w.value("skipSwitcher").toBool(),
                              w.value("skipPager").toBool(), w.value("keepAbove").toBool()};
            return done(*last);
        },
        5000);
    return found ? last : std::nullopt;
}

// The app's KWin script places the popover as it appears: at the pointer
// (moved by fake input where a click on a tray leaves it), against the edge
// of the work area where a panel is, inside the work area (the whole screen
// when no panel is there); out of the taskbar, the task switcher and the
// pager, above other windows.
TEST(WaylandPopover, OnKWinItOpensAtThePointerAgainstThePanelOutOfTheTaskbar) {
    PrivateBus session;
    ASSERT_TRUE(session.ok());
    wltest::KWin kwin(session.address());
    const std::vector<std::string> env = kwin.clientEnv();
    auto watcher = bustest::startFake("tray_watcher", {}, env);
    ASSERT_TRUE(watcher);
    AppHome home;
    auto app = apptest::startApp(home, home.env("", env));
    const std::optional<QJsonObject> item = registeredItem(*watcher);
    ASSERT_TRUE(item) << "no item registered";
    auto windows = bustest::startFake("kwin_windows", {std::to_string(app->pid())}, env);
    ASSERT_TRUE(windows);

    struct Case {
        const char* name;
        QPoint pointer;
        std::function<bool(const QRect&)> placed;
    };
    const auto openAndClose = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        xtest::Child pointer(
            {VINTREL_KWIN_POINTER, std::to_string(c.pointer.x()), std::to_string(c.pointer.y())},
            env);
        ASSERT_EQ(pointer.wait(5000), 0);
        // KWin's first word on the new window: placed already, as it first shows.
        ASSERT_TRUE(activateItem(session.address(), *item));
        const std::optional<KWinWindow> shown =
            kwinReport(*windows, [](const KWinWindow&) { return true; });
        ASSERT_TRUE(shown) << "never shown";
        EXPECT_TRUE(c.placed(shown->frame)) << shown->frame.x() << "," << shown->frame.y();
        EXPECT_EQ(shown->frame.width(), 340);
        EXPECT_TRUE(shown->skipTaskbar);
        EXPECT_TRUE(shown->skipSwitcher);
        EXPECT_TRUE(shown->skipPager);
        EXPECT_TRUE(shown->keepAbove);
        ASSERT_TRUE(activateItem(session.address(), *item));  // closes it
        // Past the moment in which a click that closed it does not open it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    // No panel: in the corner with the pointer. (Not the top left one: KWin
    // pushes the pointer back from its hot corner.)
    for (const Case& c : {
             Case{"BottomRightCorner",
                  {1279, 799},
                  [](const QRect& r) { return r.bottomRight() == QPoint(1279, 799); }},
             Case{"TopRightCorner",
                  {1279, 0},
                  [](const QRect& r) { return r.topRight() == QPoint(1279, 0); }},
         })
        ASSERT_NO_FATAL_FAILURE(openAndClose(c));

    // A panel 40 high along the bottom, as Plasma's: on its top edge, centred on
    // the pointer as far as the screen lets it.
    ASSERT_GE(kwin.majorVersion(), 5);
    xtest::Child panel({VINTREL_KWIN_PANEL, kwin.panelShell(), "bottom", "40"}, env, true);
    const std::optional<std::string> shown = panel.readLine(5000);
    ASSERT_EQ(shown, "shown") << "kwin_panel " << kwin.panelShell() << " exit " << panel.wait(100);
    for (const Case& c : {
             Case{"PanelsRightEnd",
                  {1250, 780},
                  [](const QRect& r) { return r.bottomRight() == QPoint(1279, 759); }},
             Case{"PanelsMiddle",
                  {600, 780},
                  [](const QRect& r) { return r.bottom() == 759 && r.center().x() == 599; }},
         })
        ASSERT_NO_FATAL_FAILURE(openAndClose(c));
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
    auto app = apptest::startApp(home, appEnv);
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
