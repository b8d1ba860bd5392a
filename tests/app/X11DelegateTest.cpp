// The launch sequence in this process, as an X11 client of an Xvfb of its
// own with no window manager: a tray that starts long after the app's wait
// still gets the icon, and the popover and the terminal say why nothing is
// recorded until something names the active window.

#include "AppDelegate.h"
#include "Widgets.h"
#include "XTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRect>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace vintrel {
namespace {

std::string display;  // the Xvfb that main started

// Runs Qt's event loop until `done` holds or `timeoutMs` passed.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(10'000);
    }
    return true;
}

// Folders of the app's own in a temporary one, for one test.
class AppFolders {
  public:
    AppFolders() {
        for (const char* sub : {"data", "config", "state", "tmp"}) QDir(dir_.path()).mkdir(sub);
        setenv("XDG_DATA_HOME", dir_.filePath("data").toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit().constData(), 1);
        setenv("XDG_STATE_HOME", dir_.filePath("state").toLocal8Bit().constData(), 1);
        setenv("TMPDIR", dir_.filePath("tmp").toLocal8Bit().constData(), 1);
        // The instance socket lives here: tests running side by side must
        // not find each other's app.
        QDir(dir_.path()).mkdir("run");
        QFile::setPermissions(dir_.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", dir_.filePath("run").toLocal8Bit().constData(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

  private:
    QTemporaryDir dir_;
};

// What this process writes on its standard error meanwhile.
class CapturedStderr {
  public:
    CapturedStderr() {
        if (!file_.open()) return;
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); }
    QString text() {
        std::fflush(stderr);
        QFile read(file_.fileName());
        return read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QString();
    }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

  private:
    QTemporaryFile file_;
    int saved_ = -1;
};

// A small viewable window of this process inside another one: the tray
// icon, embedded.
bool iconEmbedded(xcb_connection_t* conn, xcb_window_t parent, xcb_atom_t pidAtom, bool nested) {
    auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, parent), nullptr);
    if (!tree) return false;
    bool found = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* pid = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        const bool ours =
            pid && xcb_get_property_value_length(pid) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(pid)) == uint32_t(getpid());
        std::free(pid);
        auto* attrs = xcb_get_window_attributes_reply(
            conn, xcb_get_window_attributes(conn, children[i]), nullptr);
        auto* geo = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, children[i]), nullptr);
        found = ours && nested && attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && geo &&
                geo->width <= 64 && geo->height <= 64;
        std::free(attrs);
        std::free(geo);
        found = found || iconEmbedded(conn, children[i], pidAtom, true);
    }
    std::free(tree);
    return found;
}

class X11Delegate : public testing::Test {
  protected:
    void SetUp() override {
        conn_ = xcb_connect(display.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(conn_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    void TearDown() override { xcb_disconnect(conn_); }

    bool iconShown() {
        auto* reply =
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, 11, "_NET_WM_PID"), nullptr);
        const xcb_atom_t pidAtom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return iconEmbedded(conn_, root_, pidAtom, false);
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

// The tray comes long after the app stopped waiting for one (70 s at login in
// real life; the wait is shortened here): the icon still goes into it.
TEST_F(X11Delegate, AnXEmbedTrayStartedAfterTheWaitGetsTheIcon) {
    AppFolders folders;
    CapturedStderr err;
    AppDelegate delegate(LaunchOptions{}, nullptr, std::chrono::milliseconds(300));
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    EXPECT_TRUE(runUntil([&] { return err.text().contains("No system tray found"); }, 3000))
        << err.text().toStdString();
    runUntil([] { return false; }, 1000);
    EXPECT_FALSE(iconShown());

    xtest::Child tray(xtest::xembedTrayCommand(), {"DISPLAY=" + display});
    EXPECT_TRUE(runUntil([&] { return iconShown(); }, 10000)) << "no icon in the late tray";
    delegate.applicationWillTerminate();
}

const TextLabel* messageLine() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* label = window->findChild<TextLabel*>(QStringLiteral("message"))) return label;
    }
    return nullptr;
}

// No window manager names the active window: the popover and the terminal
// say so, until one does.
TEST_F(X11Delegate, WithoutAWindowManagerThePopoverAndStderrSayWhyUntilOneComes) {
    const QString why = "窗口管理器未提供当前窗口（_NET_ACTIVE_WINDOW），暂不记录";
    AppFolders folders;
    CapturedStderr err;
    AppDelegate delegate(LaunchOptions{});
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    delegate.showPopover();
    const TextLabel* message = messageLine();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), why);
    EXPECT_TRUE(err.text().contains("No window manager sets _NET_ACTIVE_WINDOW"))
        << err.text().toStdString();

    xtest::WindowSpec spec;
    spec.wmInstance = "editor";
    spec.wmClass = "editor";
    xtest::setActiveWindow(conn_, xtest::createWindow(conn_, spec));
    EXPECT_TRUE(runUntil([&] { return !message->isVisible(); }, 5000));
    EXPECT_TRUE(err.text().contains("Recording starts now.")) << err.text().toStdString();
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does) needs no server.
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // The server comes first: the application connects to it as it starts.
    vintrel::xtest::XServer x;
    if (!x.ok()) return 1;
    vintrel::display = x.display();
    setenv("DISPLAY", vintrel::display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
