// The real binary where the environment is hostile: no display, a lock file
// that cannot be written, no private runtime folder, peers of another user.

#include "AppTestSupport.h"
#include "XTestSupport.h"
#include "vintrel_config.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vintrel {
namespace {

using apptest::AppHome;
using apptest::Output;
using apptest::readFile;
using xtest::Child;
using xtest::waitFor;
using xtest::XServer;

constexpr const char* kAppId = config::appId;

bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The app, its standard error merged into the standard output the test reads.
std::unique_ptr<Child> start(const AppHome& home, const std::vector<std::string>& env,
                             const std::vector<std::string>& args = {}) {
    return apptest::startApp(home, env, args, Output::StdoutAndStderr);
}

// All the lines a finished child wrote.
std::vector<std::string> allLines(Child& child) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = child.readLine(5000)) lines.push_back(*line);
    return lines;
}

// Waits for a line that starts with `prefix`; Qt may have written others first.
std::optional<std::string> lineStartingWith(Child& child, const std::string& prefix,
                                            int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        std::optional<std::string> line = child.readLine(static_cast<int>(left.count()));
        if (!line || line->rfind(prefix, 0) == 0) return line;
    }
}

TEST(AppDisplay, NoReachableDisplayEndsWithOneLineAndStatusOne) {
    // Nothing listens on this display number or at this Wayland socket.
    const struct {
        const char *display, *wayland, *platform, *expected;
    } cases[] = {
        {"", "", "", "vintrel: cannot connect to the X display: DISPLAY is not set"},
        {":59999", "", "", "vintrel: cannot connect to the X display :59999"},
        {":59999", "", "xcb", "vintrel: cannot connect to the X display :59999"},
        {"", "wayland-59999", "", "vintrel: cannot connect to the Wayland display wayland-59999"},
        {":59999", "/nonexistent/wayland-0", "",
         "vintrel: cannot connect to the Wayland display /nonexistent/wayland-0 or the X "
         "display :59999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + c.wayland + " " + c.platform);
        AppHome home;
        auto app = start(home, home.env(c.display, {std::string("WAYLAND_DISPLAY=") + c.wayland,
                                                    std::string("QT_QPA_PLATFORM=") + c.platform}));
        EXPECT_EQ(app->wait(10000), 1) << "not an abort";
        EXPECT_EQ(allLines(*app), std::vector<std::string>{c.expected});
        EXPECT_FALSE(QFileInfo::exists(home.dataFolder()));
    }
}

TEST(AppDisplay, AShotRendersOffscreenWhenTheDisplayIsGone) {
    AppHome home;
    // The choice of platform is left to the app.
    auto app =
        start(home, home.env(":59999", {"QT_QPA_PLATFORM="}), {"--demo", "--shot", "out.png"});
    EXPECT_EQ(app->wait(15000), 0);
    const std::vector<std::string> lines = allLines(*app);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("shot written: out.png 680x", 0), 0u) << lines.back();
}

TEST(AppFolders, RelativeBaseFoldersAreIgnored) {
    XServer x;
    ASSERT_TRUE(x.ok());
    AppHome home;
    // Relative to the folder the app starts in, they name the existing "data"
    // and "run".
    const std::vector<std::string> env =
        home.env(x.display(), {"XDG_DATA_HOME=../data", "XDG_RUNTIME_DIR=../run",
                               "HOME=" + home.path("home").toStdString()});
    const QString dataFolder = home.path("home") + "/.local/share/" + kAppId;
    const QString socketFolder =
        home.path("tmp") + "/" + kAppId + "-" + QString::number(::geteuid());

    auto app = start(home, env);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(dataFolder + "/instance.lock"); }, 10000));
    EXPECT_TRUE(waitFor(
        [&] {
            return QFileInfo::exists(socketFolder + "/" + kAppId + "-" +
                                     QString::number(::geteuid()));
        },
        10000));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(socketFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(home.path("data") + "/" + kAppId));
    EXPECT_EQ(QDir(home.path("run")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList());
}

// A data folder on a tmpfs that is full: writing the lock file fails with
// ENOSPC. Needs the right to mount (root in CI).
class FullDisk {
  public:
    explicit FullDisk(const QString& mountPoint) : path_(QFile::encodeName(mountPoint)) {
        QDir().mkpath(mountPoint);
        if (::mount("tmpfs", path_.constData(), "tmpfs", 0, "size=64k") != 0) {
            reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        QDir().mkpath(mountPoint + "/" + kAppId);
        QFile filler(mountPoint + "/filler");
        if (!filler.open(QIODevice::WriteOnly)) return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    ~FullDisk() {
        if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
    }
    const std::string& unavailable() const { return reason_; }

  private:
    QByteArray path_;
    bool mounted_ = false;
    std::string reason_;
};

TEST(AppInstance, WhenTheLockCannotBeWrittenTheSocketDecides) {
    XServer x;
    ASSERT_TRUE(x.ok());
    for (const bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "disk full" : "the lock file's name is a folder");
        AppHome home;
        std::vector<std::string> env = home.env(x.display());
        std::optional<FullDisk> disk;
        if (fullDisk) {
            disk.emplace(home.path("full"));
            if (!disk->unavailable().empty()) {
                std::printf("[  SKIPPED ] full disk case: %s\n", disk->unavailable().c_str());
                continue;
            }
            env = home.env(x.display(), {"XDG_DATA_HOME=" + home.path("full").toStdString()});
        } else {
            ASSERT_TRUE(QDir().mkpath(home.dataFolder() + "/instance.lock"));
        }

        auto first = start(home, env);
        EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(home.socketPath()); }, 10000))
            << "the first start should listen";
        // The second defers to the first and hands it the request silently.
        auto second = start(home, env);
        EXPECT_EQ(second->wait(10000), 0);
        EXPECT_EQ(allLines(*second), std::vector<std::string>{});
        const int firstStatus = first->wait(100);
        EXPECT_EQ(firstStatus, -1) << "the first keeps running";
        if (firstStatus != -1)
            for (const std::string& line : allLines(*first)) ADD_FAILURE() << "first: " << line;
    }
}

TEST(AppInstance, WithNeitherLockNorSocketItRunsAndWritesNothing) {
    XServer x;
    ASSERT_TRUE(x.ok());
    // A window in front, so that seconds would be counted.
    Child window({VINTREL_WINDOW_HELPER, "--class", "editor,Editor", "--activate"},
                 {"DISPLAY=" + x.display()}, true);
    ASSERT_TRUE(window.readLine().has_value());

    AppHome home;
    ASSERT_TRUE(QDir().mkpath(home.dataFolder() + "/instance.lock"));
    // No private runtime folder: the session's is relative, and our own name in
    // the temporary folder is taken by a file.
    const std::vector<std::string> env = home.env(x.display(), {"XDG_RUNTIME_DIR=../run"});
    ASSERT_TRUE(
        writeFile(home.path("tmp") + "/" + kAppId + "-" + QString::number(::geteuid()), "taken"));
    const QByteArray day =
        "{\"date\":\"" + QDate::currentDate().toString("yyyy-MM-dd").toUtf8() + "\",\"apps\":{}}";
    ASSERT_TRUE(writeFile(home.todayFile(), day));

    auto app = start(home, env);
    const std::optional<std::string> line =
        lineStartingWith(*app, "Cannot tell whether Vintrel is already running: ", 10000);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("nothing is recorded or saved"), std::string::npos) << *line;

    EXPECT_FALSE(waitFor([&] { return readFile(home.todayFile()) != day; }, 2500));
    ::kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait(5000), 0);
    EXPECT_EQ(readFile(home.todayFile()), day) << "no write, not even at quit";
}

// Starts `body` in a child process whose effective uid is nobody's; its exit
// status is what `body` returns. File access keeps root's (fsuid 0) so that the
// child reaches into the 0700 runtime folder; a socket's peer is known by the
// effective uid.
pid_t startAsNobody(const std::function<int()>& body) {
    const uid_t uid = ::getpwnam("nobody")->pw_uid;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::seteuid(uid) != 0) ::_exit(120);
        ::setfsuid(0);
        ::_exit(body());
    }
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un addressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), name.size() + 1);
    return address;
}

// Reads until end of file; the byte count, or -1 when `timeoutMs` passed first.
int readToEnd(int fd, int timeoutMs) {
    int total = 0;
    char buffer[64];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return -1;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return total;
        total += static_cast<int>(n);
    }
}

TEST(AppInstance, PeersOfAnotherUserAreNeitherHeardNorTold) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    if (!::getpwnam("nobody")) GTEST_SKIP() << "no user nobody";
    XServer x;
    ASSERT_TRUE(x.ok());

    {
        // The running instance hangs up on a stranger at once, and keeps
        // talking to its own user.
        AppHome home;
        auto app = start(home, home.env(x.display()));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.socketPath()); }, 10000));
        const sockaddr_un address = addressOf(home.socketPath());
        // 0 when the app hangs up within `timeoutMs`, 1 when it does not.
        const auto connectAndWait = [&address](int timeoutMs) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                return 2;
            const int read = readToEnd(fd, timeoutMs);
            ::close(fd);
            return read == 0 ? 0 : 1;
        };
        EXPECT_EQ(exitStatus(startAsNobody([&] { return connectAndWait(5000); })), 0)
            << "a stranger's connection stays open";
        EXPECT_EQ(connectAndWait(1500), 1) << "our own connection was closed";
        EXPECT_EQ(app->wait(100), -1);
    }
    {
        // A second start finds the lock held and a stranger at the socket's
        // name: it tells the stranger nothing.
        AppHome home;
        ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
        QLockFile held(home.dataFolder() + "/instance.lock");
        ASSERT_TRUE(held.tryLock(0));
        const sockaddr_un address = addressOf(home.socketPath());
        // Exit status: the bytes it heard; 200 when no one came, 201 when the
        // caller never hung up.
        const pid_t stranger = startAsNobody([&address] {
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) ||
                ::listen(server, 4))
                return 202;
            pollfd p{server, POLLIN, 0};
            if (::poll(&p, 1, 15000) <= 0) return 200;
            const int heard = readToEnd(::accept(server, nullptr, nullptr), 5000);
            return heard < 0 ? 201 : std::min(heard, 199);
        });
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.socketPath()); }, 5000));

        auto second = start(home, home.env(x.display()));
        EXPECT_EQ(second->wait(10000), 0);
        EXPECT_EQ(exitStatus(stranger), 0) << "what the stranger heard";
    }
}

}  // namespace
}  // namespace vintrel

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
