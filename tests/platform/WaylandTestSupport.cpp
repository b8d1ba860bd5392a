#include "WaylandTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace vintrel::wltest {

namespace {

bool prepareDir(const QString& path, unsigned owner) {
    QDir().mkpath(path);
    return chmod(path.toLocal8Bit().constData(), 0700) == 0 &&
           chown(path.toLocal8Bit().constData(), owner, owner) == 0;
}

}  // namespace

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

bool acceptsConnection(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, socketPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

Sway::Sway() {
    // The unprivileged sway must reach its config and runtime folder.
    chmod(dir_.path().toLocal8Bit().constData(), 0755);
    prepareDir(dir_.filePath("run"), kUser);
    prepareDir(dir_.filePath("home"), kUser);
    QFile config(dir_.filePath("config"));
    if (config.open(QIODevice::WriteOnly)) {
        config.write(
            "output HEADLESS-1 resolution 1280x800\n"
            "xwayland disable\n"
            "focus_on_window_activation focus\n");
    }
    config.close();
    config.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    start();
}

Sway::~Sway() {
    kill();
}

bool Sway::start() {
    if (process_) return true;
    const std::string uid = std::to_string(kUser);
    process_.emplace(
        // env and setpriv exec: the pid stays sway's. sway takes a set
        // SWAYSOCK, even an empty one, as the socket's path.
        std::vector<std::string>{"env", "-u", "SWAYSOCK", "setpriv", "--reuid=" + uid,
                                 "--regid=" + uid, "--clear-groups", "sway", "-c",
                                 dir_.filePath("config").toStdString()},
        std::vector<std::string>{"HOME=" + dir_.filePath("home").toStdString(),
                                 "XDG_RUNTIME_DIR=" + runtimeDir(),
                                 "WAYLAND_DISPLAY=", "DISPLAY=", "WLR_BACKENDS=headless",
                                 "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
    // sway-ipc.UID.PID.sock
    const std::string ipc =
        runtimeDir() + "/sway-ipc." + uid + "." + std::to_string(process_->pid()) + ".sock";
    if (!waitFor([&] { return acceptsConnection(ipc) && acceptsConnection(waylandDisplay()); },
                 10000)) {
        kill();
        return false;
    }
    ipcSocket_ = ipc;
    return true;
}

void Sway::kill() {
    if (!process_) return;
    process_->kill();
    process_.reset();
}

std::vector<std::string> Sway::clientEnv() const {
    return {"WAYLAND_DISPLAY=" + waylandDisplay(), "SWAYSOCK=" + ipcSocket(),
            "DISPLAY=", "QT_QPA_PLATFORM=wayland"};
}

bool Sway::command(const std::string& command) const {
    Child swaymsg({"swaymsg", "-s", ipcSocket(), command});
    return swaymsg.wait(5000) == 0;
}

SessionBus::SessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, true) {
    if (std::optional<std::string> line = daemon_.readLine(10000)) address_ = *line;
}

KWin::KWin(std::string busAddress) : busAddress_(std::move(busAddress)) {
    prepareDir(dir_.filePath("run"), getuid());
    QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), dir_.filePath("kwin_wayland"));
    QFile::setPermissions(dir_.filePath("kwin_wayland"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    start();
}

KWin::~KWin() {
    kill();
}

bool KWin::start() {
    if (process_) return true;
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

std::vector<std::string> KWin::clientEnv() const {
    return {"WAYLAND_DISPLAY=" + waylandDisplay(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
            "DISPLAY=", "QT_QPA_PLATFORM=wayland", "SWAYSOCK="};
}

std::unique_ptr<Child> showWindow(const std::string& appId, const std::vector<std::string>& env) {
    auto window = std::make_unique<Child>(
        std::vector<std::string>{VINTREL_WAYLAND_WINDOW_HELPER, appId}, env, true);
    if (window->readLine(10000) != "shown") window.reset();
    return window;
}

void writeDesktopEntry(const QString& dataHome, const QString& id, const QString& name,
                       const QString& chineseName) {
    QDir().mkpath(dataHome + QStringLiteral("/applications"));
    QFile file(dataHome + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nName[zh_CN]=%2\n"
                              "Exec=true\nIcon=utilities-terminal\n")
                   .arg(name, chineseName)
                   .toUtf8());
}

}  // namespace vintrel::wltest
