// The real binary under Xvfb with a StatusNotifierWatcher of the tests' own on
// a private session bus, started after the app as a panel at login is.

#include "AppTestSupport.h"
#include "BusTestSupport.h"
#include "XTestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vintrel {
namespace {

using apptest::AppHome;
using bustest::PrivateBus;
using xtest::Child;
using xtest::XServer;

// A display and a session bus of the test's own.
class StatusNotifierItem : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(session.ok());
        bus = {"DBUS_SESSION_BUS_ADDRESS=" + session.address()};
    }

    XServer x;
    PrivateBus session;
    std::vector<std::string> bus;
};

TEST_F(StatusNotifierItem, ALateWatcherGetsTheItemWhoseClickAndMenuOpenThePopoverAndQuit) {
    Child window({VINTREL_WINDOW_HELPER, "--class", "editor,editor", "--activate"},
                 {"DISPLAY=" + x.display()}, true);
    ASSERT_TRUE(window.readLine().has_value());

    AppHome home;
    auto app = apptest::startApp(home, home.env(x.display(), bus));
    ASSERT_TRUE(bustest::waitFor(
        [&] { return QFileInfo::exists(home.dataFolder() + "/instance.lock"); }, 5000));
    // The panel comes up a few seconds after the app.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto watcher = bustest::startFake("tray_watcher", {}, bus);
    ASSERT_TRUE(watcher);

    const std::optional<std::string> line = watcher->readLine(10000);
    ASSERT_TRUE(line.has_value()) << "no item registered";
    const QJsonObject item = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
    ASSERT_FALSE(item.contains("error")) << *line;
    EXPECT_EQ(item.value("title").toString(), "Vintrel");
    EXPECT_EQ(item.value("tooltip").toString(), "Vintrel");
    const QJsonArray sizes = item.value("icon_sizes").toArray();
    for (const int size : {16, 22, 24, 32}) EXPECT_TRUE(sizes.contains(size)) << size << *line;
    const QJsonArray menu = item.value("menu").toArray();
    ASSERT_EQ(menu.size(), 4) << *line;
    EXPECT_EQ(menu.at(0).toObject().value("label").toString(), "显示今日统计");
    EXPECT_EQ(menu.at(1).toObject().value("label").toString(), "同步文件夹…");
    EXPECT_EQ(menu.at(2).toObject().value("label").toString(), "停止同步");
    EXPECT_EQ(menu.at(3).toObject().value("label").toString(), "退出");

    const std::string service = item.value("service").toString().toStdString();
    const std::string path = item.value("path").toString().toStdString();
    apptest::Screen screen(x.display());
    const auto shown = [&] { return screen.popover(app->pid()).has_value(); };
    const auto activate = [&] {
        return bustest::call(session, service, path, "org.kde.StatusNotifierItem.Activate",
                             {"int32:0", "int32:0"});
    };
    // A click on a menu item, as a panel sends it.
    const auto click = [&](int index) {
        const std::string id = std::to_string(menu.at(index).toObject().value("id").toInt());
        return bustest::call(session, service, "/MenuBar", "com.canonical.dbusmenu.Event",
                             {"int32:" + id, "string:clicked", "variant:int32:0", "uint32:0"});
    };
    // The icon's Activate and the menu's first item each open and close it.
    for (const auto& toggle :
         std::vector<std::function<bool()>>{activate, [&] { return click(0); }}) {
        ASSERT_TRUE(toggle());
        EXPECT_TRUE(bustest::waitFor(shown, 5000));
        ASSERT_TRUE(toggle());
        EXPECT_TRUE(bustest::waitFor([&] { return !shown(); }, 5000));
        // Past the moment in which a click that closed it does not open it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }

    // 退出 quits in order: today's seconds reach the day file.
    ASSERT_TRUE(click(3));
    EXPECT_EQ(app->wait(5000), 0);
    EXPECT_GE(
        home.today().value("apps").toObject().value("editor").toObject().value("seconds").toInt(),
        1);
}

// The panel is there when the app starts, but too busy to answer for a few
// seconds, as a shell at login is: the item comes once it answers.
TEST_F(StatusNotifierItem, AWatcherThatAnswersLateStillGetsTheItem) {
    auto watcher = bustest::startFake("tray_watcher", {"--busy", "3"}, bus);
    ASSERT_TRUE(watcher);

    AppHome home;
    auto app = apptest::startApp(home, home.env(x.display(), bus));
    const std::optional<std::string> line = watcher->readLine(15000);
    ASSERT_TRUE(line.has_value()) << "no item registered";
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(*line))
                  .object()
                  .value("title")
                  .toString(),
              "Vintrel")
        << *line;
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
