// The real binary: offscreen shots, an XEmbed tray under Xvfb, the demo's
// frame file, orderly shutdown on signals, one instance per user.

#include "AppTestSupport.h"
#include "SmallDisk.h"
#include "XTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vintrel {
namespace {

using apptest::AppHome;
using apptest::Output;
using apptest::readFile;
using apptest::Screen;
using xtest::Child;
using xtest::waitFor;
using xtest::XServer;
using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

// A window of another application in front, so that seconds are counted.
std::unique_ptr<Child> windowInFront(const std::string& display) {
    auto window = std::make_unique<Child>(
        std::vector<std::string>{VINTREL_WINDOW_HELPER, "--class", "editor,Editor", "--activate"},
        std::vector<std::string>{"DISPLAY=" + display}, true);
    EXPECT_TRUE(window->readLine().has_value()) << "no window";
    return window;
}

// `--shot` in `home`: the PNG's image; the result line must say it was written.
QImage shot(const AppHome& home, const std::string& display, const QString& name) {
    auto app = startApp(home, home.env(display), {"--shot", name.toStdString()}, Output::Stdout);
    const std::optional<std::string> line = app->readLine(10000);
    EXPECT_TRUE(line.has_value());
    EXPECT_EQ(line.value_or("").rfind("shot written: " + name.toStdString() + " 680x", 0), 0u)
        << line.value_or("");
    EXPECT_EQ(app->wait(5000), 0);
    return QImage(home.path("cwd") + "/" + name, "PNG");
}

TEST(AppShot, DemoShotRendersOffscreenAndExits) {
    AppHome home;
    // An existing file at the path is replaced.
    QFile old(home.path("cwd") + "/out.png");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();

    auto app = startApp(home, home.env(""), {"--demo", "--shot", "out.png"}, Output::Stdout);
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
    AppHome home;
    auto app =
        startApp(home, home.env(""), {"--demo", "--shot", "missing/out.png"}, Output::Stdout);
    const std::optional<std::string> line = app->readLine(10000);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->rfind("shot write failed: ", 0), 0u) << *line;
    EXPECT_GT(line->size(), std::string("shot write failed: ").size());
    EXPECT_EQ(app->wait(5000), 0);
    EXPECT_FALSE(QFileInfo::exists(home.path("cwd") + "/missing"));
}

TEST(AppShot, AloneItShowsTheSavedDaysAndKeepsThem) {
    XServer x;
    ASSERT_TRUE(x.ok());
    // The same shot of a home without data, before anything is in front.
    AppHome empty;
    const QImage nothing = shot(empty, x.display(), "empty.png");
    EXPECT_TRUE(empty.recorded().empty());

    auto window = windowInFront(x.display());
    AppHome home;
    home.writeDay("com.example.Saved", 3000);
    const SteadyTime started = std::chrono::steady_clock::now();
    const QImage image = shot(home, x.display(), "saved.png");
    const auto ran = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(image.width(), 680);
    EXPECT_NE(image, nothing) << "the saved day is not in the picture";
    // The shot was the only instance: what it recorded went to the file, and
    // what was there stayed.
    std::map<QString, qint64> recorded = home.recorded();
    EXPECT_EQ(recorded["com.example.Saved"], 3000);
    qint64 total = 0;
    for (const auto& [bundle, seconds] : recorded) total += seconds;
    EXPECT_GE(total - 3000, 1) << "the shot recorded nothing";
    EXPECT_LE(total - 3000, std::chrono::ceil<std::chrono::seconds>(ran).count());
}

void click(const std::string& display, QPoint at) {
    Child xdotool(
        {"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
        {"DISPLAY=" + display});
    ASSERT_EQ(xdotool.wait(5000), 0);
}

TEST(AppTray, ClickOnTheIconTogglesThePopoverAndAClickOutsideClosesIt) {
    XServer x;
    ASSERT_TRUE(x.ok());
    Child tray(xtest::xembedTrayCommand(), {"DISPLAY=" + x.display()});
    AppHome home;
    auto app = startApp(home, home.env(x.display()));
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

    // A click on the icon closes it. (That this click does not open it again
    // at once cannot be seen here: under Xvfb the tray gets no click while the
    // popup has the pointer grabbed. The popover's own test covers it.)
    click(x.display(), icon->center());
    EXPECT_TRUE(waitFor([&] { return !screen.popover(app->pid()); }, 3000));

    // The next click opens it again; one that comes too soon after the close
    // is swallowed, so click until it opens.
    ASSERT_TRUE(waitFor(
        [&] {
            click(x.display(), icon->center());
            return waitFor([&] { return screen.popover(app->pid()).has_value(); }, 1000);
        },
        5000));
    click(x.display(), QPoint(40, 400));
    EXPECT_TRUE(waitFor([&] { return !screen.popover(app->pid()); }, 3000));
}

TEST(AppTray, TheIconAppearsWhenATrayStartsAfterTheApp) {
    XServer x;
    ASSERT_TRUE(x.ok());
    AppHome home;
    Screen screen(x.display());
    auto app = startApp(home, home.env(x.display()));
    // The launch, with its first look for a tray, is over once the app
    // answers a second start.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.lockFile()); }, 10000));
    auto second = startApp(home, home.env(x.display()));
    EXPECT_EQ(second->wait(5000), 0);
    ASSERT_TRUE(waitFor([&] { return screen.popover(app->pid()).has_value(); }, 5000));
    EXPECT_FALSE(screen.trayIcon(app->pid()));

    Child tray(xtest::xembedTrayCommand(), {"DISPLAY=" + x.display()});
    std::optional<QRect> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = screen.trayIcon(app->pid())).has_value(); }, 10000))
        << "the tray was not looked for again";

    // A tray that restarts, killed and back a few seconds later, gets the icon again.
    tray.kill();
    EXPECT_TRUE(waitFor([&] { return screen.trayIcon(app->pid()) != icon; }, 5000));
    std::this_thread::sleep_for(3s);
    Child again(xtest::xembedTrayCommand(), {"DISPLAY=" + x.display()});
    std::optional<QRect> back;
    ASSERT_TRUE(waitFor([&] { return (back = screen.trayIcon(app->pid())).has_value(); }, 10000))
        << "the restarted tray got no icon";
    const auto text = [](const std::optional<QRect>& r) {
        return r ? QString("%1,%2 %3x%4")
                       .arg(r->x())
                       .arg(r->y())
                       .arg(r->width())
                       .arg(r->height())
                       .toStdString()
                 : std::string("none");
    };
    EXPECT_TRUE(waitFor([&] { return (back = screen.trayIcon(app->pid())) == icon; }, 5000))
        << "the icon came back elsewhere: at " << text(back) << ", first at " << text(icon);
}

TEST(AppDemo, OpensThePopoverByItselfAndWritesItsFrame) {
    XServer x;  // no tray: the popover opens at the pointer
    ASSERT_TRUE(x.ok());
    AppHome home;
    const QString framePath = home.path("tmp") + "/kestrow-demo-frame.txt";
    // A link planted at the frame path is replaced, never written through.
    const QString victim = home.path("victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::link(victim, framePath));

    // The pointer low on the 640 x 480 screen: the popover opens above it,
    // centred on it, and is pushed down to the top edge. (The screen keeps
    // the pointer only while a client stays connected.)
    Screen screen(x.display());
    Child move({"xdotool", "mousemove", "250", "400"}, {"DISPLAY=" + x.display()});
    ASSERT_EQ(move.wait(5000), 0);
    auto app = startApp(home, home.env(x.display()), {"--demo"});
    std::optional<QRect> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = screen.popover(app->pid())).has_value(); }, 5000));
    const int height = popover->height();  // the demo's content makes it taller than 430
    EXPECT_EQ(*popover, QRect(80, 0, 340, height));
    ASSERT_TRUE(waitFor([&] { return !QFileInfo(framePath).isSymLink(); }, 5000));

    // y counts up from the bottom of the screen to the popover's lower edge.
    EXPECT_EQ(readFile(framePath), QString("80,%1,340,%2\n").arg(480 - height).arg(height));
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(app->wait(300), -1) << "the demo keeps running";
    app->kill();
    EXPECT_FALSE(QFileInfo::exists(home.dataFolder()));
}

// Starts the app with a window in front and lets it record for three
// seconds; ends it with `end`. The seconds in the day files must fit the time
// it ran: at least one, at most one per second since it took its lock.
void recordAndEnd(const AppHome& home, const std::string& display,
                  const std::function<void(Child&)>& end) {
    auto app = startApp(home, home.env(display));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.lockFile()); }, 10000));
    // The lock is taken before sampling starts; polling may have seen it late.
    const SteadyTime seen = std::chrono::steady_clock::now();
    const SteadyTime launched = seen - 500ms;
    std::this_thread::sleep_until(seen + 3s);
    ASSERT_TRUE(home.dayFiles().empty()) << "written before the shutdown";

    end(*app);
    app->wait(5000);
    const auto ran = std::chrono::steady_clock::now() - launched;
    const std::map<QString, qint64> recorded = home.recorded();
    ASSERT_EQ(recorded.size(), 1u) << "no day file, or not one application in it";
    EXPECT_GE(recorded.begin()->second, 1);
    EXPECT_LE(recorded.begin()->second, std::chrono::floor<std::chrono::seconds>(ran).count())
        << "more seconds than it ran";
}

TEST(AppShutdown, TerminationSignalsWriteTheRecordedSeconds) {
    XServer x;
    ASSERT_TRUE(x.ok());
    auto window = windowInFront(x.display());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        AppHome home;
        recordAndEnd(home, x.display(), [&](Child& app) {
            // What a write to a peer that went away raises: not the end.
            ::kill(app.pid(), SIGPIPE);
            ::kill(app.pid(), signal);
            EXPECT_EQ(app.wait(5000), 0);
        });
    }
}

TEST(AppShutdown, LosingTheXServerStillWritesTheRecordedSeconds) {
    XServer x;
    ASSERT_TRUE(x.ok());
    auto window = windowInFront(x.display());
    AppHome home;
    // Qt quits the process on its own; its exit status is Qt's affair.
    recordAndEnd(home, x.display(), [&](Child&) { x.kill(); });
}

// A write cut short by a kill leaves its hidden temporary file beside the day
// file; the next start removes it, and nothing else in the folder.
TEST(AppFiles, AStartRemovesWhatAKilledWriteLeftAndNothingElse) {
    XServer x;
    ASSERT_TRUE(x.ok());
    AppHome home;
    home.writeDay("org.example.Editor", 60);
    const QString folder = home.dataFolder() + "/";
    const QString today = QFileInfo(home.todayFile()).fileName();
    const QString leftover = folder + "." + today + ".14nc1ot0dqna5";
    const QStringList others = {folder + "." + today + ".my-copy", folder + "notes.txt"};
    for (const QString& path : others + QStringList{leftover}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("{") == 1);
    }
    const QByteArray day = readFile(home.todayFile());

    auto app = startApp(home, home.env(x.display()));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.lockFile()); }, 10000));
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(leftover); }, 5000));
    ::kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait(5000), 0);
    EXPECT_EQ(readFile(home.todayFile()), day) << "nothing was in front to record";
    for (const QString& path : others) EXPECT_EQ(readFile(path), "{") << path.toStdString();
}

// The pid in a lock file of QLockFile.
qint64 lockHolder(const AppHome& home) {
    return readFile(home.lockFile()).split('\n').value(0).toLongLong();
}

TEST(AppInstance, ASecondStartShowsTheFirstAndExits) {
    XServer x;
    ASSERT_TRUE(x.ok());
    auto window = windowInFront(x.display());
    AppHome home;
    Screen screen(x.display());
    home.writeDay("com.example.Saved", 3000);

    auto first = startApp(home, home.env(x.display()));
    ASSERT_TRUE(waitFor([&] { return lockHolder(home) == first->pid(); }, 10000));
    EXPECT_FALSE(screen.popover(first->pid()));

    auto second = startApp(home, home.env(x.display()));
    EXPECT_EQ(second->wait(5000), 0);
    EXPECT_TRUE(waitFor([&] { return screen.popover(first->pid()).has_value(); }, 3000));

    // A shot while it runs reads the same data and leaves the files to the
    // first, although a window is in front for it to count.
    const std::map<std::string, std::string> before = home.dayFiles();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(shot(home, x.display(), "shot.png").width(), 680);
    EXPECT_EQ(home.dayFiles(), before) << "the shot wrote the day files";

    // A demo run touches no file and is not held back: it opens its popover.
    auto demo = startApp(home, home.env(x.display()), {"--demo"});
    EXPECT_TRUE(waitFor([&] { return screen.popover(demo->pid()).has_value(); }, 5000));
    demo->kill();
    EXPECT_EQ(home.dayFiles(), before);

    // The lock of a killed process is taken over.
    first->kill();
    auto third = startApp(home, home.env(x.display()));
    ASSERT_TRUE(waitFor([&] { return lockHolder(home) == third->pid(); }, 10000))
        << "the third start should take over";
    auto fourth = startApp(home, home.env(x.display()));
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
        AppHome home;
        auto app = startApp(home, home.env(""), {"--demo", "--shot", path}, Output::Stdout);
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
    AppHome home;
    testing_support::SmallDisk disk;
    const std::string fifo = home.path("cwd").toStdString() + "/fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        auto app = startApp(home, home.env(""), {"--demo", "--shot", "fifo.png"}, Output::Stdout);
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
    auto app = startApp(home, home.env(""), {"--demo", "--shot", old}, Output::Stdout);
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
