/*
 * Starts real compositors and a private session bus for the tests, each in a temporary folder of
 * its own, and gives clients the environment that leads to them. A constructor prepares the
 * folders and configuration, launches the process and waits until its socket accepts a connection;
 * if that fails, process_ is left empty instead of an error being thrown. Sway, Wayfire and Labwc
 * run under an unprivileged uid, so their files must be made readable before the launch, while
 * KWin runs as the user of the tests. Sway and KWin can be killed and started again on the same
 * folders.
 */
#include "WaylandTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vintrel::wltest {

namespace {

// Makes a folder that only `owner` can enter; the number serves as user and group id. The mode is
// set before the folder is given away, while the caller still owns it.
bool prepareDir(const QString& path, unsigned owner) {
    QDir().mkpath(path);
    return chmod(path.toLocal8Bit().constData(), 0700) == 0 &&
           chown(path.toLocal8Bit().constData(), owner, owner) == 0;
}

// A file in `dir` (0755) that the unprivileged compositor may read.
void writeReadable(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    // QTemporaryDir makes its folder for its owner alone, so without this the other user could not
    // reach the file, whatever the file's own mode.
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly)) file.write(content);
    file.close();
    // Set explicitly so that the umask of the test run does not matter.
    file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}

// `command` run as the unprivileged user; env and setpriv exec, so the pid
// stays the compositor's.
std::vector<std::string> asUnprivileged(const std::vector<std::string>& command) {
    const std::string uid = std::to_string(Sway::kUser);
    // The supplementary groups are dropped too, or the compositor would keep those of the user
    // running the tests.
    std::vector<std::string> argv = {"setpriv", "--reuid=" + uid, "--regid=" + uid,
                                     "--clear-groups"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// A wlroots compositor with no screen and no input device, its sockets in
// `dir`/run; `extra` on top.
std::vector<std::string> headlessEnv(const QTemporaryDir& dir,
                                     const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"HOME=" + dir.filePath("home").toStdString(),
                                    "XDG_RUNTIME_DIR=" + dir.filePath("run").toStdString(),
                                    "WAYLAND_DISPLAY=",
                                    "DISPLAY=",
                                    "WLR_BACKENDS=headless",
                                    "WLR_LIBINPUT_NO_DEVICES=1"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace

// Polls `done` until it holds or the time is up. It is tested before the clock, so a condition
// that already holds succeeds even with a timeout of 0; the wait can overrun by one round.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Objects under test that live on this thread get their socket events and timers only
        // here; without it a condition that depends on them would never change. Helpers used
        // without an application just sleep.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() returns at once when nothing is pending, so the sleep keeps the loop
        // from spinning.
        QThread::msleep(10);
    }
    return true;
}

// Connects for real instead of looking for the file: a socket file exists before its server
// listens and can outlive a server that died.
bool acceptsConnection(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero; sun_path has 108 bytes on Linux, so 107 characters
    // is the longest that strcpy below may copy.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, socketPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If socket() failed, fd is -1 and connect fails on it as well, so the answer is still false.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

Sway::Sway() {
    // The unprivileged sway must reach its config and runtime folder.
    prepareDir(dir_.filePath("run"), kUser);
    prepareDir(dir_.filePath("home"), kUser);
    // The fixed size gives the tests known coordinates, and the last line lets a window that asks
    // for activation take the focus.
    writeReadable(dir_, "config",
                  "output HEADLESS-1 resolution 1280x800\n"
                  "xwayland disable\n"
                  "focus_on_window_activation focus\n");
    start();
}

Sway::~Sway() {
    kill();
}

// Also restarts sway after kill(). While process_ is set it returns true without checking that the
// process still lives.
bool Sway::start() {
    if (process_) return true;
    std::vector<std::string> argv =
        asUnprivileged({"sway", "-c", dir_.filePath("config").toStdString()});
    // sway takes a set SWAYSOCK, even an empty one, as the socket's path.
    argv.insert(argv.begin(), {"env", "-u", "SWAYSOCK"});
    process_.emplace(argv, headlessEnv(dir_, {"WLR_RENDERER=pixman"}));
    // sway-ipc.UID.PID.sock
    const std::string ipc = runtimeDir() + "/sway-ipc." + std::to_string(kUser) + "." +
                            std::to_string(process_->pid()) + ".sock";
    // Both sockets must answer, since clients use the Wayland one and command() the IPC one.
    if (!waitFor([&] { return acceptsConnection(ipc) && acceptsConnection(waylandDisplay()); },
                 10000)) {
        kill();
        return false;
    }
    // The path holds the pid, so it changes with each restart: take clientEnv() anew after one.
    ipcSocket_ = ipc;
    return true;
}

// Clearing process_ is what lets the next start() launch again; a second kill() does nothing.
void Sway::kill() {
    if (!process_) return;
    process_->kill();
    process_.reset();
}

std::vector<std::string> Sway::clientEnv() const {
    return {"WAYLAND_DISPLAY=" + waylandDisplay(), "SWAYSOCK=" + ipcSocket(),
            "DISPLAY=", "QT_QPA_PLATFORM=wayland"};
}

// True only when swaymsg ends with status 0 within 5 s, so a command that sway refuses gives
// false.
bool Sway::command(const std::string& command) const {
    Child swaymsg({"swaymsg", "-s", ipcSocket(), command});
    return swaymsg.wait(5000) == 0;
}

Wayfire::Wayfire() {
    prepareDir(dir_.filePath("run"), Sway::kUser);
    prepareDir(dir_.filePath("home"), Sway::kUser);
    // "0.7.4", "0.9.0-unknown (Dec 24 2024) branch unknown"
    Child versionOf({"wayfire", "--version"}, {}, true);
    if (const std::optional<std::string> line = versionOf.readLine(10000)) {
        int major = 0, minor = 0;
        // One number to compare: 0.7.4 becomes 7, 0.10 becomes 10 and 1.0 would be 100. An
        // unreadable version leaves the member's initial value.
        if (std::sscanf(line->c_str(), "%d.%d", &major, &minor) == 2)
            version_ = major * 100 + minor;
    }
    // From 0.8 on the toplevel and idle protocols are plugins that have to be named; the 0.7 tests
    // find both with an empty list.
    writeReadable(dir_, "wayfire.ini",
                  version_ >= 8 ? "[core]\nplugins = foreign-toplevel idle\nxwayland = false\n"
                                : "[core]\nplugins =\nxwayland = false\n");
    std::vector<std::string> env;
    // From 0.10 on pixman draws without GL. Older versions get GL in software, with a preloaded
    // library.
    if (version_ >= 10) {
        env = {"WLR_RENDERER=pixman"};
    } else {
        // A copy the unprivileged Wayfire can read, wherever the build tree is.
        QFile shim(QStringLiteral(VINTREL_WAYFIRE_SOFTWARE_GL));
        writeReadable(dir_, "software_gl.so", shim.open(QIODevice::ReadOnly) ? shim.readAll() : "");
        env = {"LD_PRELOAD=" + dir_.filePath("software_gl.so").toStdString(),
               "WLR_RENDERER_ALLOW_SOFTWARE=1", "LIBGL_ALWAYS_SOFTWARE=1"};
    }
    process_.emplace(asUnprivileged({"wayfire", "-c", dir_.filePath("wayfire.ini").toStdString()}),
                     headlessEnv(dir_, env));
    if (!waitFor([&] { return acceptsConnection(waylandDisplay()); }, 10000)) process_.reset();
}

Wayfire::~Wayfire() = default;

std::vector<std::string> Wayfire::clientEnv() const {
    return {"WAYLAND_DISPLAY=" + waylandDisplay(),
            "SWAYSOCK=", "DISPLAY=", "QT_QPA_PLATFORM=wayland"};
}

Labwc::Labwc() {
    if (!installed()) return;
    prepareDir(dir_.filePath("run"), Sway::kUser);
    prepareDir(dir_.filePath("home"), Sway::kUser);
    writeReadable(dir_, "rc.xml", "<labwc_config></labwc_config>\n");
    process_.emplace(asUnprivileged({"labwc", "-C", dir_.path().toStdString()}),
                     headlessEnv(dir_, {"WLR_RENDERER=pixman"}));
    const bool up = waitFor(
        [&] {
            // The socket's name is not fixed here, so both candidates are tried and the one that
            // answers becomes display_.
            for (const char* name : {"/wayland-0", "/wayland-1"}) {
                if (acceptsConnection(runtimeDir() + name)) display_ = runtimeDir() + name;
            }
            return !display_.empty();
        },
        10000);
    if (!up) process_.reset();
}

Labwc::~Labwc() = default;

bool Labwc::installed() {
    return !QStandardPaths::findExecutable(QStringLiteral("labwc")).isEmpty();
}

std::vector<std::string> Labwc::clientEnv() const {
    return {"WAYLAND_DISPLAY=" + waylandDisplay(),
            "SWAYSOCK=", "DISPLAY=", "QT_QPA_PLATFORM=wayland"};
}

// The initializer uses runtime_, so that member has to be declared before daemon_. --nofork keeps
// the daemon as this child, and it prints its address as the first line; address_ stays empty if
// none comes within 10 s.
SessionBus::SessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
              {"XDG_RUNTIME_DIR=" + runtime_.path().toStdString()}, true) {
    if (std::optional<std::string> line = daemon_.readLine(10000)) address_ = *line;
}

KWin::KWin(std::string busAddress) : busAddress_(std::move(busAddress)) {
    prepareDir(dir_.filePath("run"), getuid());
    // A plain copy has the same code but none of the file capabilities an installed binary may
    // carry.
    QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), dir_.filePath("kwin_wayland"));
    QFile::setPermissions(dir_.filePath("kwin_wayland"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "kwin 6.3.6"
    Child version({dir_.filePath("kwin_wayland").toStdString(), "--version"},
                  {"QT_QPA_PLATFORM=offscreen"}, true);
    if (const std::optional<std::string> line = version.readLine(10000)) {
        const std::size_t space = line->find(' ');
        // atoi stops at the first dot, so "kwin 6.3.6" gives 6.
        if (space != std::string::npos) majorVersion_ = std::atoi(line->c_str() + space + 1);
    }
    start();
}

KWin::~KWin() {
    kill();
}

bool KWin::start() {
    if (process_) return true;
    // The socket has a fixed name, so clients find a restarted KWin at the same place, unlike
    // sway's IPC socket.
    process_.emplace(
        std::vector<std::string>{dir_.filePath("kwin_wayland").toStdString(), "--virtual",
                                 "--width", "1280", "--height", "800", "--socket", "kwin-test"},
        std::vector<std::string>{
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "XDG_RUNTIME_DIR=" + runtimeDir(),
            "WAYLAND_DISPLAY=", "DISPLAY=", "QT_QPA_PLATFORM=", "HOME=" + dir_.path().toStdString(),
            // Tests move the pointer through fake input.
            "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1"});
    if (!waitFor([this] { return acceptsConnection(waylandDisplay()); }, 15000)) {
        kill();
        return false;
    }
    return true;
}

void KWin::kill() {
    if (!process_) return;
    process_->kill();
    process_.reset();
}

// WaylandAppHome looks for the bus address in this list and then uses KWin's bus instead of
// starting one of its own.
std::vector<std::string> KWin::clientEnv() const {
    return {"WAYLAND_DISPLAY=" + waylandDisplay(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
            "DISPLAY=", "QT_QPA_PLATFORM=wayland", "SWAYSOCK="};
}

std::unique_ptr<Child> showWindow(const std::string& appId, const std::vector<std::string>& env) {
    auto window = std::make_unique<Child>(
        std::vector<std::string>{VINTREL_WAYLAND_WINDOW_HELPER, appId}, env, true);
    // Null when the helper ends, says something else or stays silent for 10 s, so callers must
    // test the pointer.
    if (window->readLine(10000) != "shown") window.reset();
    return window;
}

// The id becomes the file name, which is what a window's app id is matched against; `dataHome`
// must be among the app's XDG data folders for the entry to be found.
void writeDesktopEntry(const QString& dataHome, const QString& id, const QString& name,
                       const QString& chineseName) {
    QDir().mkpath(dataHome + QStringLiteral("/applications"));
    QFile file(dataHome + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"));
    if (!file.open(QIODevice::WriteOnly)) return;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first name would
    // stay as it is.
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nName[zh_CN]=%2\n"
                              "Exec=true\nIcon=utilities-terminal\n")
                   .arg(name, chineseName)
                   .toUtf8());
}

}  // namespace vintrel::wltest
