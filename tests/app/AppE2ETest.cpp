// The real binary: offscreen shots, the tray under Xvfb + trayer, the demo's
// frame file, orderly shutdown on signals, one instance per user.

#include "SmallDisk.h"
#include "XTestSupport.h"
#include "vintrel_config.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vintrel {
namespace {

using xtest::Child;
using xtest::XServer;

constexpr const char* kAppId = config::appId;
constexpr int kScreenHeight = 480;  // XServer's screen is 640 x 480

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The app's folders, all inside one temporary folder.
struct Home {
    QTemporaryDir root;
    Home() {
        for (const char* sub : {"data", "config", "tmp", "run", "cwd"})
            QDir(root.path()).mkdir(sub);
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path(const QString& sub) const { return root.filePath(sub); }
    QString dataFolder() const { return path("data") + "/" + kAppId; }
    std::vector<std::string> env(const std::string& display) const {
        const auto var = [this](const char* name, const char* sub) {
            return std::string(name) + "=" + path(sub).toStdString();
        };
        return {"DISPLAY=" + display,
                "WAYLAND_DISPLAY=",
                display.empty() ? "QT_QPA_PLATFORM=" : "QT_QPA_PLATFORM=xcb",
                var("XDG_DATA_HOME", "data"),
                var("XDG_CONFIG_HOME", "config"),
                var("TMPDIR", "tmp"),
                var("XDG_RUNTIME_DIR", "run")};
    }
};

// The app, started from `cwd` so that relative paths stay relative.
std::unique_ptr<Child> startApp(const Home& home, const std::string& display,
                                const std::vector<std::string>& args, bool captureStdout = true) {
    std::string command = "cd \"$0\" && exec \"$@\"";
    std::vector<std::string> argv = {"sh", "-c", command, home.path("cwd").toStdString(),
                                     VINTREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, home.env(display), captureStdout);
}

int pngWidth(const QString& path) {
    const QImage image(path, "PNG");
    return image.isNull() ? -1 : image.width();
}

TEST(AppShot, DemoShotRendersOffscreenAndExits) {
    Home home;
    // An existing file at the path is replaced.
    QFile old(home.path("cwd") + "/out.png");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();

    auto app = startApp(home, "", {"--demo", "--shot", "out.png"});
    const std::optional<std::string> line = app->readLine(10000);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(app->wait(5000), 0);

    const QImage image(home.path("cwd") + "/out.png", "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 680);
    EXPECT_EQ(*line, "shot written: out.png 680x" + std::to_string(image.height()));
    // Corners are cut away, the middle is opaque.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
    // Demo data lives in memory only.
    EXPECT_FALSE(QFileInfo::exists(home.dataFolder()));
}

TEST(AppShot, MissingFolderReportsTheFailureAndCreatesNothing) {
    Home home;
    auto app = startApp(home, "", {"--demo", "--shot", "missing/out.png"});
    const std::optional<std::string> line = app->readLine(10000);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind("shot write failed: ", 0), 0u) << *line;
    EXPECT_GT(line->size(), std::string("shot write failed: ").size());
    EXPECT_EQ(app->wait(5000), 0);
    EXPECT_FALSE(QFileInfo::exists(home.path("cwd") + "/missing"));
}

// What the X server shows of our windows.
class Screen {
  public:
    explicit Screen(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
        const char name[] = "_NET_WM_PID";
        auto* reply =
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof name - 1, name), nullptr);
        pidAtom_ = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    ~Screen() { xcb_disconnect(conn_); }

    // Viewable windows of process `pid`, in root coordinates.
    std::vector<QRect> windowsOf(pid_t pid) {
        std::vector<QRect> found;
        visit(root_, pid, found);
        return found;
    }
    // The popover: a viewable window of ours, 340 wide.
    std::optional<QRect> popover(pid_t pid) {
        for (const QRect& r : windowsOf(pid))
            if (r.width() == 340) return r;
        return std::nullopt;
    }
    // The tray icon: a small viewable window of ours.
    std::optional<QRect> trayIcon(pid_t pid) {
        for (const QRect& r : windowsOf(pid))
            if (r.width() <= 64 && r.height() <= 64) return r;
        return std::nullopt;
    }

  private:
    void visit(xcb_window_t window, pid_t pid, std::vector<QRect>& found) {
        auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (const std::optional<QRect> r = ownViewable(children[i], pid)) found.push_back(*r);
            visit(children[i], pid, found);
        }
        std::free(tree);
    }
    std::optional<QRect> ownViewable(xcb_window_t window, pid_t pid) {
        auto* prop = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours =
            prop && xcb_get_property_value_length(prop) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(prop)) == static_cast<uint32_t>(pid);
        std::free(prop);
        if (!ours) return std::nullopt;
        auto* attrs = xcb_get_window_attributes_reply(
            conn_, xcb_get_window_attributes(conn_, window), nullptr);
        const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        if (!viewable) return std::nullopt;
        auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
        auto* pos = xcb_translate_coordinates_reply(
            conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr);
        std::optional<QRect> rect;
        if (geo && pos) rect = QRect(pos->dst_x, pos->dst_y, geo->width, geo->height);
        std::free(geo);
        std::free(pos);
        return rect;
    }

    xcb_connection_t* conn_;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

void click(const std::string& display, QPoint at) {
    Child xdotool(
        {"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
        {"DISPLAY=" + display});
    ASSERT_EQ(xdotool.wait(5000), 0);
}

TEST(AppTray, ClickOnTheIconTogglesThePopoverAndAClickOutsideClosesIt) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Child trayer({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                  "200", "--heighttype", "pixel", "--height", "24"},
                 {"DISPLAY=" + x.display()});
    Home home;
    auto app = startApp(home, x.display(), {}, false);
    Screen screen(x.display());

    std::optional<QRect> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = screen.trayIcon(app->pid())).has_value(); }, 15000))
        << "no tray icon";
    EXPECT_FALSE(screen.popover(app->pid()));

    click(x.display(), icon->center());
    std::optional<QRect> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = screen.popover(app->pid())).has_value(); }, 5000));
    // Right below the icon, over it horizontally, inside the screen.
    EXPECT_EQ(popover->top(), icon->bottom() + 1);
    EXPECT_LE(popover->left(), icon->center().x());
    EXPECT_GE(popover->right(), icon->center().x());
    EXPECT_LE(popover->right(), 639);
    EXPECT_EQ(popover->height(), 430);

    // The click that closes it must not open it again.
    click(x.display(), icon->center());
    EXPECT_TRUE(waitFor([&] { return !screen.popover(app->pid()); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(screen.popover(app->pid())) << "reopened by the closing click";

    click(x.display(), icon->center());
    ASSERT_TRUE(waitFor([&] { return screen.popover(app->pid()).has_value(); }, 5000));
    click(x.display(), QPoint(40, 400));
    EXPECT_TRUE(waitFor([&] { return !screen.popover(app->pid()); }, 3000));
}

TEST(AppDemo, OpensThePopoverByItselfAndWritesItsFrame) {
    XServer x;  // no tray: the popover opens at the pointer
    ASSERT_TRUE(x.ok());
    Home home;
    const QString framePath = home.path("tmp") + "/kestrow-demo-frame.txt";
    // A link planted at the frame path is replaced, never written through.
    const QString victim = home.path("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::link(victim, framePath));

    auto app = startApp(home, x.display(), {"--demo"}, false);
    Screen screen(x.display());
    std::optional<QRect> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = screen.popover(app->pid())).has_value(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return !QFileInfo(framePath).isSymLink(); }, 5000));

    const std::string expected = std::to_string(popover->x()) + "," +
                                 std::to_string(kScreenHeight - popover->y() - popover->height()) +
                                 "," + std::to_string(popover->width()) + "," +
                                 std::to_string(popover->height()) + "\n";
    EXPECT_EQ(readFile(framePath).toStdString(), expected);
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(app->wait(300), -1) << "the demo keeps running";
    app->kill();
    EXPECT_FALSE(QFileInfo::exists(home.dataFolder()));
}

TEST(AppShutdown, TerminationSignalsWriteTodaysFile) {
    XServer x;
    ASSERT_TRUE(x.ok());
    // A window in front, so that seconds are counted.
    Child window({VINTREL_WINDOW_HELPER, "--class", "editor,Editor", "--activate"},
                 {"DISPLAY=" + x.display()}, true);
    ASSERT_TRUE(window.readLine().has_value());

    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Home home;
        auto app = startApp(home, x.display(), {}, false);
        const QString dayFile =
            home.dataFolder() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".json";
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        ASSERT_FALSE(QFileInfo::exists(dayFile)) << "written before the shutdown flush";

        ::kill(app->pid(), signal);
        EXPECT_EQ(app->wait(5000), 0);
        const QByteArray day = readFile(dayFile);
        EXPECT_TRUE(day.contains("\"seconds\"")) << day.toStdString();
    }
}

TEST(AppShutdown, LosingTheXServerStillWritesTodaysFile) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Child window({VINTREL_WINDOW_HELPER, "--class", "editor,Editor", "--activate"},
                 {"DISPLAY=" + x.display()}, true);
    ASSERT_TRUE(window.readLine().has_value());
    Home home;
    auto app = startApp(home, x.display(), {}, false);
    const QString dayFile =
        home.dataFolder() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".json";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_FALSE(QFileInfo::exists(dayFile));

    x.kill();  // Qt quits the process on its own; its exit status is Qt's affair
    app->wait(5000);
    const QByteArray day = readFile(dayFile);
    EXPECT_TRUE(day.contains("\"seconds\"")) << day.toStdString();
}

TEST(AppInstance, ASecondStartShowsTheFirstAndExits) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Home home;
    Screen screen(x.display());
    const QString lock = home.dataFolder() + "/instance.lock";

    auto first = startApp(home, x.display(), {}, false);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(lock); }, 5000));
    EXPECT_FALSE(screen.popover(first->pid()));

    auto second = startApp(home, x.display(), {}, false);
    EXPECT_EQ(second->wait(5000), 0);
    EXPECT_TRUE(waitFor([&] { return screen.popover(first->pid()).has_value(); }, 3000));

    // A shot while it runs reads the same data and leaves it to the first.
    auto shot = startApp(home, x.display(), {"--shot", home.path("shot.png").toStdString()});
    const std::optional<std::string> line = shot->readLine(10000);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind("shot written: ", 0), 0u) << *line;
    EXPECT_EQ(shot->wait(5000), 0);
    EXPECT_EQ(pngWidth(home.path("shot.png")), 680);

    // A demo run touches no file and is not held back.
    auto demo = startApp(home, x.display(), {"--demo"}, false);
    EXPECT_EQ(demo->wait(1500), -1);
    demo->kill();

    // The lock of a killed process is taken over.
    first->kill();
    auto third = startApp(home, x.display(), {}, false);
    EXPECT_EQ(third->wait(2000), -1) << "the third start should take over";
    auto fourth = startApp(home, x.display(), {}, false);
    EXPECT_EQ(fourth->wait(5000), 0);
    EXPECT_TRUE(waitFor([&] { return screen.popover(third->pid()).has_value(); }, 3000));
}

// ---- the shot's file, byte for byte ---------------------------------------------

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

// A path is bytes: one that is not UTF-8 names exactly that file, and the
// result line shows it unchanged, "%1" and all.
TEST(AppShot, PathIsWrittenAndPrintedAsTheBytesGiven) {
    for (const std::string path : {"caf\xE9 \xFF.png", "100%1 %2 %3.png"}) {
        Home home;
        auto app = startApp(home, "", {"--demo", "--shot", path});
        const std::optional<std::string> line = app->readLine(10000);
        ASSERT_TRUE(line.has_value()) << path;
        EXPECT_EQ(app->wait(5000), 0) << path;

        const std::string cwd = QFile::encodeName(home.path("cwd")).toStdString();
        EXPECT_EQ(namesIn(cwd), std::vector<std::string>{path});
        const std::string png = readBytes(cwd + "/" + path);
        const QImage image = QImage::fromData(QByteArray::fromStdString(png), "PNG");
        ASSERT_EQ(image.width(), 680) << path;
        EXPECT_EQ(*line, "shot written: " + path + " 680x" + std::to_string(image.height()));
        ::unlink((cwd + "/" + path).c_str());  // a name QTemporaryDir cannot spell
    }
}

// The old image stays whole when the new one cannot be written, and the line
// gives the system's reason. A FIFO at the path is not waited on.
TEST(AppShot, FailedWriteLeavesTheOldImageAndSaysWhy) {
    Home home;
    testing_support::SmallDisk disk;
    const std::string fifo = home.path("cwd").toStdString() + "/fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        auto app = startApp(home, "", {"--demo", "--shot", "fifo.png"});
        const std::optional<std::string> line = app->readLine(10000);
        ASSERT_TRUE(line.has_value()) << "no answer: waiting on the FIFO?";
        EXPECT_EQ(line->rfind("shot write failed: ", 0), 0u) << *line;
        EXPECT_EQ(app->wait(5000), 0);
        struct stat info {};
        EXPECT_TRUE(::lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    }

    if (!disk.mounted()) GTEST_SKIP() << disk.skipReason();
    const std::string old = disk.filePath("out.png").toStdString();
    { std::ofstream(old, std::ios::binary) << std::string(20000, 'o'); }
    ASSERT_TRUE(disk.fill());
    auto app = startApp(home, "", {"--demo", "--shot", old});
    const std::optional<std::string> line = app->readLine(10000);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "shot write failed: No space left on device");
    EXPECT_EQ(app->wait(5000), 0);
    EXPECT_EQ(readBytes(old), std::string(20000, 'o'));
    EXPECT_EQ(namesIn(disk.path().toStdString()).size(), 2u) << "a temporary file was left";
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
