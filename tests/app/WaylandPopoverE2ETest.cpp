// The real binary on a headless KWin, with a StatusNotifierWatcher of the
// tests' own on a private session bus: the popover as a window of its own,
// opened and closed by the item's Activate and closed when the focus moves.
// Then in a real tray: GNOME Shell's with the AppIndicator extension. (On
// sway, Wayfire and labwc the popover is a layer surface: LayerPopoverE2ETest.)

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

// What the watcher (or the reader of a real one) says of the item once it
// registered.
std::optional<QJsonObject> registeredItem(xtest::Child& watcher) {
    const std::optional<std::string> line = watcher.readLine(10000);
    if (!line) return std::nullopt;
    const QJsonObject item = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
    if (item.contains("error")) {
        ADD_FAILURE() << "the item does not answer: " << *line;
        return std::nullopt;
    }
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

// What a panel shows of the item: an icon, and our name as title and tooltip.
void expectOurItem(const QJsonObject& item) {
    EXPECT_TRUE(!item.value("icon_sizes").toArray().isEmpty() ||
                !item.value("icon_name").toString().isEmpty());
    EXPECT_EQ(item.value("title").toString(), "Vintrel");
    EXPECT_EQ(item.value("tooltip").toString(), "Vintrel");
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
    auto app = apptest::startApp(home, appEnv, {}, apptest::Output::StdoutAndStderr);
    const std::optional<QJsonObject> item = registeredItem(*items);
    if (!item) {
        // What the app said of its tray, for the failure below.
        std::string said;
        while (const auto line = app->readLine(200)) said += "\n  app: " + *line;
        FAIL() << "no item registered with the extension" << said;
    }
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
