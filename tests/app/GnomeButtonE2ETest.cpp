// The real binary on a real headless GNOME Shell with our extension: its
// clock in the top bar while the app runs, the popover it opens under it,
// and what closes it, clicked and typed with the shell's own virtual devices.

#include "AppTestSupport.h"
#include "BusTestSupport.h"
#include "GnomeTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vintrel {
namespace {

using apptest::AppHome;

const QString kAppIndicator = QStringLiteral("ubuntu-appindicators@ubuntu.com");

QJsonValue evalJson(const wltest::GnomeShell& shell, const QString& script) {
    const std::optional<QString> result = shell.eval(script);
    if (!result) return QJsonValue::Undefined;
    // Eval hands back JSON text.
    return QJsonDocument::fromJson("[" + result->toUtf8() + "]").array().at(0);
}

// Every item in the top bar's status area that is on screen, by its key.
QJsonObject statusItems(const wltest::GnomeShell& shell) {
    return evalJson(shell,
                    QStringLiteral("(() => { const items = {};"
                                   "for (const [key, item] of Object.entries("
                                   "Main.panel.statusArea)) {"
                                   "if (!item.get_parent() || !item.is_mapped()) continue;"
                                   "const [x, y] = item.get_transformed_position();"
                                   "const [w, h] = item.get_transformed_size();"
                                   "items[key] = {x, y, w, h, name: item.accessible_name || ''}; }"
                                   "return items; })()"))
        .toObject();
}

// The clocks in the top bar: ours, and any tray item the AppIndicator
// extension shows.
QStringList clocks(const QJsonObject& items) {
    QStringList found;
    for (const QString& key : items.keys())
        if (key == QLatin1String("org.vintrel.Vintrel") ||
            key.contains(QLatin1String("appindicator"), Qt::CaseInsensitive))
            found << key;
    return found;
}

// The app's popover windows: frame, and whether kept above.
QJsonArray popovers(const wltest::GnomeShell& shell) {
    return evalJson(shell, QStringLiteral("global.get_window_actors().map(a => a.meta_window)"
                                          ".filter(w => w.get_title() === 'Vintrel').map(w => {"
                                          "const r = w.get_frame_rect();"
                                          "return {x: r.x, y: r.y, w: r.width, h: r.height,"
                                          "above: w.is_above()}; })"))
        .toArray();
}

int panelBottom(const wltest::GnomeShell& shell) {
    return evalJson(shell,
                    QStringLiteral("(() => { const p = Main.panel;"
                                   "return p.get_transformed_position()[1] + p.height; })()"))
        .toInt(-1);
}

std::string text(const QJsonValue& value) {
    return QJsonDocument(value.isArray() ? QJsonDocument(value.toArray())
                                         : QJsonDocument(value.toObject()))
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// Closes the Overview, done with its animation as a user's next click
// finds it.
bool hideOverview(const wltest::GnomeShell& shell) {
    return shell.eval(QStringLiteral("Main.overview.hide()")) &&
           bustest::waitFor(
               [&] {
                   return shell.eval(QStringLiteral("Main.overview.visible || "
                                                    "Main.overview.animationInProgress")) ==
                          "false";
               },
               5000);
}

class GnomeButton : public testing::TestWithParam<bool> {};

// With the AppIndicator extension (Ubuntu's GNOME) and without (stock GNOME).
TEST_P(GnomeButton, OneClockWhoseClickOpensThePopoverUnderItAndOutsideClicksCloseIt) {
    const bool withAppIndicator = GetParam();
    wltest::GnomeShell shell(QStringLiteral(VINTREL_GNOME_EXTENSION_DIR), true,
                             withAppIndicator ? QStringList{kAppIndicator} : QStringList{}, true);
    ASSERT_TRUE(shell.ok());
    EXPECT_TRUE(clocks(statusItems(shell)).isEmpty());

    AppHome home;
    auto app = apptest::startApp(home, home.env("", shell.clientEnv()));
    QJsonObject items;
    ASSERT_TRUE(bustest::waitFor(
        [&] { return clocks(items = statusItems(shell)) == QStringList{"org.vintrel.Vintrel"}; },
        10000))
        << text(items);
    // The app registers no tray item the AppIndicator extension would show
    // as a second clock.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    items = statusItems(shell);
    ASSERT_EQ(clocks(items), QStringList{"org.vintrel.Vintrel"}) << text(items);
    // The shell opens the Overview once it has started up.
    ASSERT_TRUE(bustest::waitFor(
        [&] { return shell.eval(QStringLiteral("Main.layoutManager._startingUp")) == "false"; },
        10000));
    ASSERT_TRUE(hideOverview(shell));
    const QJsonObject button = items.value("org.vintrel.Vintrel").toObject();
    EXPECT_EQ(button.value("name").toString(), "Vintrel");
    const double bx = button.value("x").toDouble() + button.value("w").toDouble() / 2;
    const double by = button.value("y").toDouble() + button.value("h").toDouble() / 2;
    const int buttonRight = int(button.value("x").toDouble() + button.value("w").toDouble());
    const int top = panelBottom(shell);
    ASSERT_GT(top, 0);

    QJsonArray shown;
    const auto open = [&] {
        return bustest::waitFor(
            [&] {
                shown = popovers(shell);
                if (shown.size() != 1) return false;
                const QJsonObject frame = shown.at(0).toObject();
                return frame.value("y").toInt() == top &&
                       frame.value("x").toInt() + frame.value("w").toInt() == buttonRight &&
                       frame.value("w").toInt() == 340 && frame.value("above").toBool();
            },
            5000);
    };
    const auto closed = [&] {
        return bustest::waitFor([&] { return (shown = popovers(shell)).isEmpty(); }, 5000);
    };
    // The first click once the shell has the pointer on the clock: the
    // shell may report a new virtual device's pointer there while its stage
    // still has it elsewhere, and a click then goes where the stage has it.
    ASSERT_TRUE(shell.movePointer(bx, by))
        << bx << "," << by << " pointer "
        << shell.eval(QStringLiteral("global.get_pointer()")).value_or(QString()).toStdString();
    ASSERT_TRUE(bustest::waitFor(
        [&] {
            return shell.eval(QStringLiteral(
                       "Main.panel.statusArea['org.vintrel.Vintrel'].hover")) == "true";
        },
        5000))
        << "the pointer never hovered the clock";
    ASSERT_TRUE(shell.click(bx, by));
    ASSERT_TRUE(open()) << text(shown) << " top " << top << " right " << buttonRight;
    // The popover is no application window: the dash, the Alt+Tab
    // application switcher and the top bar's app menu (gone in GNOME 45)
    // leave the app out; from GNOME 49, whose windows can be marked so, the
    // window switchers (Alt+`), which list the tab list's windows that do not
    // skip the taskbar, leave the window out too.
    EXPECT_EQ(
        shell.eval(QStringLiteral(
                       "(() => { const ours = a => !!a && a.get_pids().includes(%1);"
                       "const menu = Main.panel.statusArea.appMenu;"
                       "const windows = global.display.get_tab_list("
                       "imports.gi.Meta.TabList.NORMAL_ALL, null);"
                       "return [imports.gi.Shell.AppSystem.get_default().get_running().some(ours),"
                       "!!menu && ours(menu._targetApp),"
                       "windows.some(w => w.get_pid() === %1 && !w.skip_taskbar)]; })()")
                       .arg(app->pid())),
        VINTREL_GNOME_SHELL_MAJOR >= 49 ? "[false,false,false]" : "[false,false,true]");
    // A click on the empty desktop.
    ASSERT_TRUE(shell.click(300, 600));
    EXPECT_TRUE(closed()) << text(shown);

    ASSERT_TRUE(shell.click(bx, by));
    ASSERT_TRUE(open()) << text(shown);
    constexpr unsigned kEscape = 0xff1b;
    ASSERT_TRUE(shell.typeKey(kEscape));
    EXPECT_TRUE(closed()) << text(shown);

    // The button again.
    ASSERT_TRUE(shell.click(bx, by));
    ASSERT_TRUE(open()) << text(shown);
    ASSERT_TRUE(shell.click(bx, by));
    EXPECT_TRUE(closed()) << text(shown);

    // The Overview opening.
    ASSERT_TRUE(shell.click(bx, by));
    ASSERT_TRUE(open()) << text(shown);
    ASSERT_TRUE(shell.eval(QStringLiteral("Main.overview.show()")));
    EXPECT_TRUE(closed()) << text(shown);
    ASSERT_TRUE(hideOverview(shell));

    // The right-click menu: its items, and 退出 quits the app.
    ASSERT_TRUE(shell.click(bx, by, 3));
    QJsonArray menu, before;
    // Open, and done moving in.
    ASSERT_TRUE(bustest::waitFor(
        [&] {
            before = menu;
            menu = evalJson(shell,
                            QStringLiteral("(() => { const m = Main.panel.statusArea["
                                           "'org.vintrel.Vintrel'].menu; if (!m.isOpen) return [];"
                                           "return m._getMenuItems().map(i => { const [x, y] ="
                                           "i.get_transformed_position(); const [w, h] ="
                                           "i.get_transformed_size(); return {label: i.label.text,"
                                           "x: x + w / 2, y: y + h / 2}; }); })()"))
                       .toArray();
            return menu.size() == 2 && menu == before;
        },
        5000))
        << text(menu);
    EXPECT_EQ(menu.at(0).toObject().value("label").toString(), "显示今日统计");
    EXPECT_EQ(menu.at(1).toObject().value("label").toString(), "退出");
    const QJsonObject quit = menu.at(1).toObject();
    ASSERT_TRUE(shell.click(quit.value("x").toDouble(), quit.value("y").toDouble()));
    EXPECT_EQ(app->wait(5000), 0);
    EXPECT_TRUE(
        bustest::waitFor([&] { return clocks(items = statusItems(shell)).isEmpty(); }, 5000))
        << text(items);
}

// The user enables our extension while the app runs with its tray item in
// the AppIndicator extension's tray: the item goes as our clock comes, and
// comes back when the extension is turned off.
TEST(GnomeButtonLater, TakesOverFromTheTrayItemWhileOurExtensionIsEnabled) {
    wltest::GnomeShell shell(QStringLiteral(VINTREL_GNOME_EXTENSION_DIR), false, {kAppIndicator},
                             true);
    ASSERT_TRUE(shell.ok());
    AppHome home;
    auto app = apptest::startApp(home, home.env("", shell.clientEnv()));
    QJsonObject items;
    QStringList shown;
    ASSERT_TRUE(bustest::waitFor(
        [&] {
            shown = clocks(items = statusItems(shell));
            return shown.size() == 1 && shown.first() != "org.vintrel.Vintrel";
        },
        10000))
        << text(items);
    ASSERT_TRUE(shell.setExtensionEnabled(QStringLiteral(VINTREL_GNOME_UUID), true));
    EXPECT_TRUE(bustest::waitFor(
        [&] { return clocks(items = statusItems(shell)) == QStringList{"org.vintrel.Vintrel"}; },
        10000))
        << text(items);
    // And back when it is turned off again.
    ASSERT_TRUE(shell.setExtensionEnabled(QStringLiteral(VINTREL_GNOME_UUID), false));
    EXPECT_TRUE(bustest::waitFor(
        [&] {
            shown = clocks(items = statusItems(shell));
            return shown.size() == 1 && shown.first() != "org.vintrel.Vintrel";
        },
        10000))
        << text(items);
}

// Our extension installed but not enabled: nothing can be recorded. The user
// who starts the app learns it from a notification, which the shell's own
// notification server receives; a start from autostart with the same reason
// says nothing, a start by the user says it again.
TEST(GnomeNotice, ANotificationWhenNothingCanBeRecordedButNotAgainFromAutostart) {
    wltest::GnomeShell shell(QStringLiteral(VINTREL_GNOME_EXTENSION_DIR), false, {}, true);
    ASSERT_TRUE(shell.ok());
    // Every notification the shell is asked to show for the app.
    // Its text is bannerBodyText up to GNOME 45, body from 46.
    ASSERT_TRUE(shell.eval(QStringLiteral(
        "(() => { global._told = []; Main.messageTray.connect('source-added', (tray, source) =>"
        "source.connect('notification-added', (s, n) => { if (s.title === 'Vintrel')"
        "global._told.push(n.body ?? n.bannerBodyText ?? ''); })); return true; })()")));
    const auto told = [&] { return evalJson(shell, QStringLiteral("global._told")).toArray(); };

    AppHome home;
    const std::vector<std::string> env = home.env("", shell.clientEnv());
    const auto start = [&](const std::vector<std::string>& args) {
        auto app = apptest::startApp(home, env, args);
        // Up and told by the time it answers on the bus.
        EXPECT_TRUE(bustest::waitFor(
            [&] {
                return shell.eval(QStringLiteral(
                           "imports.gi.Gio.DBus.session.call_sync("
                           "'org.freedesktop.DBus', '/org/freedesktop/DBus', "
                           "'org.freedesktop.DBus', 'NameHasOwner', "
                           "new imports.gi.GLib.Variant('(s)', ['org.vintrel.Vintrel']), null, "
                           "0, -1, null).deep_unpack()[0]")) == QStringLiteral("true");
            },
            10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    start({});
    QJsonArray notes = told();
    ASSERT_EQ(notes.size(), 1) << text(notes);
    EXPECT_TRUE(notes.at(0).toString().contains("gnome-extensions enable " VINTREL_GNOME_UUID))
        << text(notes);

    start({"--autostart"});
    EXPECT_EQ((notes = told()).size(), 1) << text(notes);
    start({});
    EXPECT_EQ((notes = told()).size(), 2) << text(notes);
}

INSTANTIATE_TEST_SUITE_P(Shells, GnomeButton, testing::Values(true, false), [](const auto& info) {
    return info.param ? std::string("WithAppIndicator") : std::string("StockGnome");
});

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
