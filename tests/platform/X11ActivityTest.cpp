// The X11 backend against real Xvfb servers, windows of other processes and
// desktop entries in a temporary XDG data folder.

#include "DesktopEntries.h"
#include "Services.h"
#include "X11Activity.h"
#include "XTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <thread>

namespace vintrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using xtest::Child;
using xtest::XServer;

constexpr const char* kSelf = "org.vintrel.Vintrel";
// Creates a window in a process of its own (window_helper.cpp).
constexpr const char* kWindowHelper = VINTREL_WINDOW_HELPER;
// The product counts nothing from 300 s of idle time on; tests need not wait that long.
constexpr std::chrono::milliseconds kShortIdle = 1s;

// Runs the event loop, which feeds the backend the server's events, until
// `done` or the deadline.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The bundle in front, "none" when nothing is, "-" for an app without one.
std::string front(FrontmostAppSource& source) {
    const FrontmostApp* app = source.frontmostApplication();
    return !app ? "none" : app->bundle.value_or("-");
}

class X11ActivityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << "Xvfb did not start";
        control = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(control), 0);

        entry("org.example.Gtk.desktop", "Name=Gtk Editor\n");
        entry("org.example.Kde.desktop", "Name=Kde Viewer\n");
        entry("web.desktop", "Name=Web Browser\nStartupWMClass=Firefox-esr\n");
        entry("terminal.desktop", "Name=Terminal\nStartupWMClass=term-instance\n");
        entry("Inkscape.desktop", "Name=Inkscape\n");
    }
    void TearDown() override {
        if (control) xcb_disconnect(control);
    }

    void entry(const std::string& file, const std::string& body) {
        fs::create_directories(data / "applications");
        std::ofstream(data / "applications" / file) << "[Desktop Entry]\nType=Application\n"
                                                    << body;
    }

    // A window of another process, active unless told otherwise; its id.
    xcb_window_t window(std::vector<std::string> args, bool activate = true) {
        args.insert(args.begin(), kWindowHelper);
        if (activate) args.push_back("--activate");
        auto& helper = helpers.emplace_back(std::make_unique<Child>(
            args, std::vector<std::string>{"DISPLAY=" + server.display()}, true));
        const auto line = helper->readLine();
        EXPECT_TRUE(line) << "window helper gave no window id";
        return line ? static_cast<xcb_window_t>(std::stoul(*line)) : xcb_window_t{XCB_WINDOW_NONE};
    }

    // Waits until `bundle` is in front (see front()).
    bool inFront(X11Activity& activity, const std::string& bundle) {
        return waitUntil([&] { return front(activity) == bundle; });
    }

    std::unique_ptr<X11Activity> makeActivity(X11Activity::Now now = std::chrono::steady_clock::now,
                                              std::chrono::milliseconds idle = kShortIdle) {
        auto entries = std::make_shared<DesktopEntries>(std::vector<fs::path>{data}, "C");
        return std::make_unique<X11Activity>(server.display(), kSelf, entries, idle, now);
    }

    XServer server;
    xcb_connection_t* control = nullptr;
    QTemporaryDir tmp;
    fs::path data = fs::path(tmp.path().toStdString()) / "data";
    std::vector<std::unique_ptr<Child>> helpers;
};

TEST_F(X11ActivityTest, IdentifiesTheApplicationFromEachKindOfWindowProperty) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> bundle, name;
    } cases[] = {
        {"GTK application id",
         {"--gtk-id", "org.example.Gtk", "--class", "gtk,Gtk"},
         "org.example.Gtk",
         "Gtk Editor"},
        {"GTK id without entry",
         {"--gtk-id", "org.example.NotInstalled"},
         "org.example.NotInstalled",
         std::nullopt},
        {"KDE desktop file",
         {"--kde-file", "org.example.Kde", "--class", "kde,Kde"},
         "org.example.Kde",
         "Kde Viewer"},
        {"KDE desktop file name",
         {"--kde-file", "org.example.Kde.desktop"},
         "org.example.Kde",
         "Kde Viewer"},
        {"StartupWMClass = class", {"--class", "Navigator,Firefox-esr"}, "web", "Web Browser"},
        {"StartupWMClass = instance", {"--class", "term-instance,Term"}, "terminal", "Terminal"},
        {"file ID ignoring case", {"--class", "inkscape,INKSCAPE"}, "Inkscape", "Inkscape"},
        {"class as is", {"--class", "xterm,XTerm"}, "XTerm", std::nullopt},
        {"Latin-1 class", {"--class", "cafe,Caf\xe9"}, "Caf\xc3\xa9", std::nullopt},
        {"nothing", {}, std::nullopt, std::nullopt},
    };
    auto activity = makeActivity();
    for (const auto& c : cases) {
        window(c.args);
        // Each case differs from the one before: the answer changes once it is known.
        ASSERT_TRUE(inFront(*activity, c.bundle.value_or("-"))) << c.what;
        EXPECT_EQ(activity->frontmostApplication()->name, c.name) << c.what;
    }
}

TEST_F(X11ActivityTest, FollowsFocusIdentityChangesAndTheActiveWindowsEnd) {
    auto activity = makeActivity();
    const xcb_window_t gtk = window({"--gtk-id", "org.example.Gtk"});
    const xcb_window_t web = window({"--class", "Navigator,Firefox-esr"});
    // Our own window: same identity properties as the GTK one, but our pid.
    const xcb_window_t own =
        window({"--gtk-id", "org.example.Gtk", "--pid", std::to_string(getpid())});

    EXPECT_TRUE(inFront(*activity, kSelf));
    xtest::setActiveWindow(control, gtk);
    EXPECT_TRUE(inFront(*activity, "org.example.Gtk"));
    xtest::setActiveWindow(control, XCB_WINDOW_NONE);
    EXPECT_TRUE(inFront(*activity, "none"));

    // The active window's class changes (a program that sets it late).
    xtest::setActiveWindow(control, web);
    EXPECT_TRUE(inFront(*activity, "web"));
    const std::string inkscape("inkscape\0Inkscape\0", 18);
    xcb_change_property(control, XCB_PROP_MODE_REPLACE, web, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        inkscape.size(), inkscape.data());
    xcb_flush(control);
    EXPECT_TRUE(inFront(*activity, "Inkscape"));

    // The active window is destroyed while still announced as active.
    xtest::setActiveWindow(control, own);
    EXPECT_TRUE(inFront(*activity, kSelf));
    helpers.back()->kill();
    EXPECT_TRUE(inFront(*activity, "none"));
    xtest::setActiveWindow(control, gtk);
    EXPECT_TRUE(inFront(*activity, "org.example.Gtk"));
}

TEST_F(X11ActivityTest, ADialogWithoutPropertiesBelongsToItsOwner) {
    auto activity = makeActivity();
    const xcb_window_t owner = window({"--gtk-id", "org.example.Gtk"}, false);
    window({"--no-pid", "--transient-for", std::to_string(owner)});
    ASSERT_TRUE(inFront(*activity, "org.example.Gtk"));
    EXPECT_EQ(activity->frontmostApplication()->name, "Gtk Editor");
}

TEST_F(X11ActivityTest, TheWindowManagerMakesAMappedWindowActive) {
    Child wm({"matchbox-window-manager", "-use_titlebar", "no"}, {"DISPLAY=" + server.display()});
    auto activity = makeActivity();
    std::this_thread::sleep_for(300ms);  // let it take over the root
    window({"--class", "Navigator,Firefox-esr"}, false);
    EXPECT_TRUE(inFront(*activity, "web"));
}

TEST_F(X11ActivityTest, IdleCrossesTheThresholdBothWays) {
    const auto idleAfterInput = [&](xtest::XServer& x) {
        Child move({"xdotool", "mousemove", "20", "30"}, {"DISPLAY=" + x.display()});
        return move.wait();
    };
    // The second server lacks MIT-SCREEN-SAVER: XSync alone must do.
    XServer noScreenSaver(-1, {"-extension", "MIT-SCREEN-SAVER"});
    ASSERT_TRUE(noScreenSaver.ok());
    for (XServer* x : {&server, &noScreenSaver}) {
        SCOPED_TRACE(x == &server ? "Xvfb" : "Xvfb without MIT-SCREEN-SAVER");
        ASSERT_EQ(idleAfterInput(*x), 0);
        auto entries = std::make_shared<DesktopEntries>(std::vector<fs::path>{data}, "C");
        X11Activity activity(x->display(), kSelf, entries, kShortIdle);
        ASSERT_TRUE(activity.measuresIdleTime()) << "connected: " << activity.isConnected();
        const double threshold = std::chrono::duration<double>(kShortIdle).count();
        EXPECT_LT(activity.secondsSinceLastInput(), threshold);

        // Up through the threshold: from then on the figure is exact and grows.
        ASSERT_TRUE(waitUntil([&] { return activity.secondsSinceLastInput() >= threshold; }));
        EXPECT_LT(activity.secondsSinceLastInput(), threshold + 1.0);

        // Input brings it back below at once.
        ASSERT_EQ(idleAfterInput(*x), 0);
        ASSERT_TRUE(waitUntil([&] { return activity.secondsSinceLastInput() < 0.5; }));
        // And up again, after the same threshold.
        ASSERT_TRUE(waitUntil([&] { return activity.secondsSinceLastInput() >= threshold; }));
    }
}

TEST_F(X11ActivityTest, SurvivesALostServerAndReconnectsWhenItReturns) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    auto activity = makeActivity([&] { return now; });
    window({"--gtk-id", "org.example.Gtk"});
    ASSERT_TRUE(inFront(*activity, "org.example.Gtk"));
    EXPECT_FALSE(std::isnan(activity->secondsSinceLastInput()));

    const int number = server.number();
    server.kill();
    helpers.clear();
    ASSERT_TRUE(waitUntil([&] { return !activity->isConnected(); }));
    EXPECT_TRUE(std::isnan(activity->secondsSinceLastInput()));
    EXPECT_EQ(activity->frontmostApplication(), nullptr);
    EXPECT_FALSE(activity->isConnected());

    XServer again(number);
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.number(), number);
    // Not before the reconnect interval has passed...
    now += X11Activity::kReconnectInterval - 1s;
    EXPECT_TRUE(std::isnan(activity->secondsSinceLastInput()));
    EXPECT_FALSE(activity->isConnected());
    // ...then it finds the new server by itself.
    now += 1s;
    EXPECT_FALSE(std::isnan(activity->secondsSinceLastInput()));
    EXPECT_TRUE(activity->isConnected());
    Child helper({kWindowHelper, "--kde-file", "org.example.Kde", "--activate"},
                 {"DISPLAY=" + again.display()}, true);
    ASSERT_TRUE(helper.readLine());
    EXPECT_TRUE(inFront(*activity, "org.example.Kde"));
}

TEST_F(X11ActivityTest, ServicesFromTheSessionGiveLocalizedNamesAndIcons) {
    // An icon in a hicolor theme of its own, and one by absolute path.
    const fs::path theme = data / "icons" / "hicolor";
    fs::create_directories(theme / "48x48" / "apps");
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                                            "[48x48/apps]\nSize=48\nType=Fixed\n";
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(
        red.save(QString::fromStdString((theme / "48x48/apps/org.example.Notes.png").string())));
    QImage blue = red;
    blue.fill(Qt::blue);
    const fs::path absolute = data / "blue.png";
    ASSERT_TRUE(blue.save(QString::fromStdString(absolute.string())));

    entry("org.example.Notes.desktop",
          "Name=Notes\nName[zh_CN]=笔记\nName[zh]=笔记本\nIcon=org.example.Notes\n");
    entry("org.example.Paint.desktop", "Name=Paint\nIcon=" + absolute.string() + "\n");
    entry("org.example.Plain.desktop", "Name=Plain\nIcon=no-such-icon\n");

    const std::string display = server.display();
    const std::string dataDirs = data.string();
    const std::string dataHome = (fs::path(tmp.path().toStdString()) / "home").string();
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "zh_CN.UTF-8", 1);
    const Services services = createServices(kSelf, 5min);
    ASSERT_NE(services.frontmost, nullptr);
    ASSERT_NE(services.idle, nullptr);
    // Nothing has named an active window on this server yet: the session says
    // why nothing is recorded, until something does.
    EXPECT_TRUE(services.unavailableReason.contains("_NET_ACTIVE_WINDOW"))
        << services.unavailableReason.toStdString();
    ASSERT_TRUE(services.whenRecording);
    bool recording = false;
    services.whenRecording([&] { recording = true; });
    EXPECT_FALSE(recording);

    window({"--gtk-id", "org.example.Notes"});
    EXPECT_LT(services.idle->secondsSinceLastInput(), 300.0);
    ASSERT_TRUE(waitUntil([&] { return front(*services.frontmost) == "org.example.Notes"; }));
    EXPECT_TRUE(recording);
    EXPECT_EQ(services.frontmost->frontmostApplication()->name, "笔记");

    const auto colourOf = [&](const std::string& bundle) -> QColor {
        const std::optional<QIcon> icon = services.icons->iconForApp(bundle);
        if (!icon) return {};
        return icon->pixmap(48).toImage().pixelColor(24, 24);
    };
    EXPECT_EQ(colourOf("org.example.Notes"), QColor(Qt::red));
    EXPECT_EQ(colourOf("org.example.Paint"), QColor(Qt::blue));
    EXPECT_EQ(services.icons->iconForApp("org.example.Plain"), std::nullopt);
    EXPECT_EQ(services.icons->iconForApp("org.example.NotInstalled"), std::nullopt);
}

}  // namespace
}  // namespace vintrel::platform

int main(int argc, char** argv) {
    // Icons need a GUI application; no X server of the session is used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
