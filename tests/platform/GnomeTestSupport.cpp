#include "GnomeTestSupport.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <sys/stat.h>

#include <cmath>

namespace vintrel::wltest {

namespace {

const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    return true;
}

QDBusMessage call(QDBusConnection bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, 5000);
}

bool replied(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

GnomeShell::GnomeShell(const QString& extensionDir, bool enabled,
                       const QStringList& systemExtensions, bool unsafe) {
    if (!system_.ok() || !session_.ok()) return;
    for (const char* sub : {"run", "home/.config/glib-2.0/settings", "home/.local/share"})
        QDir().mkpath(dir_.filePath(sub));
    chmod(dir_.filePath("run").toLocal8Bit().constData(), 0700);
    QStringList uuids = systemExtensions;
    if (!extensionDir.isEmpty()) {
        const QString uuid = QFileInfo(extensionDir).fileName();
        if (!copyTree(extensionDir,
                      dir_.filePath("home/.local/share/gnome-shell/extensions/") + uuid))
            return;
        if (enabled) uuids.append(uuid);
    }
    if (unsafe) {
        const QString uuid = QStringLiteral("unsafe-mode@tests.vintrel.org");
        const QString dir = dir_.filePath("home/.local/share/gnome-shell/extensions/") + uuid;
        QDir().mkpath(dir);
        QFile metadata(dir + QStringLiteral("/metadata.json"));
        QFile script(dir + QStringLiteral("/extension.js"));
        if (!metadata.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly)) return;
        metadata.write(QStringLiteral("{\"uuid\": \"%1\", \"name\": \"unsafe mode\", "
                                      "\"description\": \"tests\", \"shell-version\": [\"%2\"]}\n")
                           .arg(uuid)
                           .arg(VINTREL_GNOME_SHELL_MAJOR)
                           .toUtf8());
        // GNOME 45 and later load extensions as ES modules.
        script.write(VINTREL_GNOME_SHELL_MAJOR >= 45
                         ? "import {Extension} from "
                           "'resource:///org/gnome/shell/extensions/extension.js';\n"
                           "export default class extends Extension {\n"
                           "    enable() { global.context.unsafe_mode = true; }\n"
                           "    disable() { global.context.unsafe_mode = false; }\n"
                           "}\n"
                         : "function init() {\n"
                           "    return {enable() { global.context.unsafe_mode = true; },\n"
                           "            disable() { global.context.unsafe_mode = false; }};\n"
                           "}\n");
        uuids.append(uuid);
    }
    QStringList enabledList;
    for (const QString& uuid : uuids)
        enabledList.append(QLatin1Char('\'') + uuid + QLatin1Char('\''));
    // The keyfile settings backend reads this; no bus needed to write it.
    QFile keyfile(dir_.filePath("home/.config/glib-2.0/settings/keyfile"));
    if (!keyfile.open(QIODevice::WriteOnly)) return;
    keyfile.write(QStringLiteral("[org/gnome/shell]\nenabled-extensions=[%1]\n"
                                 "welcome-dialog-last-shown-version='999'\n"
                                 "[org/gnome/desktop/interface]\nenable-hot-corners=false\n")
                      .arg(enabledList.join(QLatin1Char(',')))
                      .toUtf8());
    keyfile.close();

    const std::string busEnv = "DBUS_SYSTEM_BUS_ADDRESS=" + system_.address();
    logind_.emplace(
        std::vector<std::string>{"/usr/bin/python3", VINTREL_TEST_FAKES_DIR "/shell_logind.py"},
        std::vector<std::string>{busEnv}, true);
    if (logind_->readLine(10000) != "ready") return;

    const std::string home = dir_.filePath("home").toStdString();
    shellEnv_ = {busEnv,
                 "DBUS_SESSION_BUS_ADDRESS=" + session_.address(),
                 "HOME=" + home,
                 "XDG_RUNTIME_DIR=" + runtimeDir(),
                 "XDG_CONFIG_HOME=" + home + "/.config",
                 "XDG_DATA_HOME=" + home + "/.local/share",
                 "XDG_CACHE_HOME=" + home + "/.cache",
                 "GSETTINGS_BACKEND=keyfile",
                 "WAYLAND_DISPLAY=",
                 "DISPLAY=",
                 "XDG_SESSION_TYPE=",
                 "XDG_CURRENT_DESKTOP=GNOME"};
    // No Xwayland: the tests' clients are Wayland ones, and Xwayland refuses
    // to start when /tmp/.X11-unix belongs to another user (a compositor of
    // another test, run as nobody, may have made it).
    shell_.emplace(
        std::vector<std::string>{"gnome-shell", "--headless", "--virtual-monitor", "1280x800",
                                 "--wayland", "--no-x11", "--wayland-display=gnome-test"},
        shellEnv_);
    QDBusConnection bus = connect(QStringLiteral("gnome-shell-start"));
    // Up once the shell has its name and its Wayland socket.
    const bool up = waitFor(
        [&] {
            return acceptsConnection(waylandDisplay()) &&
                   replied(call(bus, kShell, "/org/gnome/Shell", "org.freedesktop.DBus.Properties",
                                "Get", {kShell, QStringLiteral("ShellVersion")}));
        },
        30000);
    // GNOME 45 and later load extensions after the shell is up, one by one.
    const auto loaded = [&] {
        for (const QString& uuid : uuids)
            if (loading(uuid)) return false;
        return true;
    };
    if (!up || !waitFor(loaded, 10000)) {
        shell_.reset();
        return;
    }
    // A seat with a keyboard and a pointer for the shell's whole life, as a
    // machine has: the headless seat has none of its own, and one that comes
    // and goes with each key makes Qt 6.11 clients crash when they lose the
    // focus after it went.
    QDBusConnection input = connect(QStringLiteral("gnome-shell-input"));
    const QDBusReply<QDBusObjectPath> created = call(
        input, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop, "CreateSession");
    if (created.isValid() && replied(call(input, kRemoteDesktop, created.value().path(),
                                          kRemoteDesktop + QStringLiteral(".Session"), "Start")))
        inputSession_ = created.value().path();
    else
        shell_.reset();
}

GnomeShell::~GnomeShell() {
    // It crashes on SIGTERM; SIGKILL is what Child sends.
    shell_.reset();
}

std::vector<std::string> GnomeShell::clientEnv() const {
    return {"WAYLAND_DISPLAY=" + waylandDisplay(),
            "DBUS_SESSION_BUS_ADDRESS=" + session_.address(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + system_.address(),
            "DISPLAY=",
            "QT_QPA_PLATFORM=wayland",
            "SWAYSOCK=",
            "XDG_CURRENT_DESKTOP=GNOME"};
}

QDBusConnection GnomeShell::connect(const QString& name) const {
    // Qt keeps connections by name: one per bus.
    const QString address = QString::fromStdString(session_.address());
    return QDBusConnection::connectToBus(address, name + QLatin1Char(' ') + address);
}

bool GnomeShell::pressKey(unsigned keysym) {
    QDBusConnection bus = connect(QStringLiteral("gnome-shell-input"));
    bool ok = true;
    for (bool down : {true, false})
        ok = ok && replied(call(bus, kRemoteDesktop, inputSession_,
                                kRemoteDesktop + QStringLiteral(".Session"), "NotifyKeyboardKeysym",
                                {keysym, down}));
    return ok;
}

bool GnomeShell::leaveOverview() {
    QDBusConnection bus = connect(QStringLiteral("gnome-shell-overview"));
    const auto overviewActive = [&] {
        const QDBusReply<QDBusVariant> reply =
            call(bus, kShell, "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                 {kShell, QStringLiteral("OverviewActive")});
        return !reply.isValid() || reply.value().variant().toBool();
    };
    // The shell opens the Overview as the last step of its start, which may
    // come seconds after its name and socket. Until then it is not active
    // either; taken for closed, a window mapped next would get no focus, as
    // windows cannot take it while the Overview holds its grab. Escape
    // closes it only once it holds that grab: sent until it does.
    if (!waitFor(overviewActive, 30000)) return false;
    constexpr unsigned kEscape = 0xff1b;
    return waitFor([&] { return pressKey(kEscape) && !overviewActive(); }, 10000);
}

std::pair<int, QString> GnomeShell::extensionState(const QString& uuid) const {
    waitFor([&] { return !loading(uuid); }, 10000);
    return reportedState(uuid);
}

bool GnomeShell::loading(const QString& uuid) const {
    // Not known yet; or, on 45 and later, ERROR without a message until its
    // module is loaded and enabled: every real error has its text.
    const auto [state, error] = reportedState(uuid);
    constexpr int kError = 3;
    return state == 0 || (state == kError && error.isEmpty());
}

std::pair<int, QString> GnomeShell::reportedState(const QString& uuid) const {
    const QDBusMessage reply =
        call(connect(QStringLiteral("gnome-shell-extensions")), kShell, "/org/gnome/Shell",
             "org.gnome.Shell.Extensions", "GetExtensionInfo", {uuid});
    if (!replied(reply) || reply.arguments().isEmpty()) return {-1, QStringLiteral("no reply")};
    const QVariantMap info = qdbus_cast<QVariantMap>(reply.arguments().first());
    return {int(info.value("state").toDouble()), info.value("error").toString()};
}

bool GnomeShell::setExtensionEnabled(const QString& uuid, bool enabled) const {
    const QDBusReply<bool> reply = call(
        connect(QStringLiteral("gnome-shell-extensions")), kShell, "/org/gnome/Shell",
        "org.gnome.Shell.Extensions",
        enabled ? QStringLiteral("EnableExtension") : QStringLiteral("DisableExtension"), {uuid});
    return reply.isValid() && reply.value();
}

bool GnomeShell::runExtensionsTool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"gnome-extensions"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child tool(argv, shellEnv_);
    return tool.wait(10000) == 0;
}

std::optional<QString> GnomeShell::eval(const QString& script) const {
    const QDBusMessage reply = call(connect(QStringLiteral("gnome-shell-eval")), kShell,
                                    "/org/gnome/Shell", kShell, "Eval", {script});
    if (!replied(reply) || reply.arguments().size() != 2 || !reply.arguments().at(0).toBool())
        return std::nullopt;
    return reply.arguments().at(1).toString();
}

bool GnomeShell::movePointer(double atX, double atY) const {
    // Whole pixels: the shell reports its pointer in them, rounded its own way.
    const long x = std::lround(atX), y = std::lround(atY);
    // The motions of a new virtual device may not have moved the pointer
    // yet when its next events come (GNOME 51 then took a click for the
    // Activities button, under the pointer's old place): sent again until
    // the shell's pointer is there. A move of one pixel first, as the shell
    // picks the actor under the pointer on motion and the scene may have
    // changed.
    const QString move = QStringLiteral(
                             "(() => {"
                             "const {Clutter, GLib} = imports.gi;"
                             "if (!global._testPointer) global._testPointer = "
                             "%3.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
                             "const p = global._testPointer;"
                             "p.notify_absolute_motion(GLib.get_monotonic_time(), %1 + 1, %2 + 1);"
                             "p.notify_absolute_motion(GLib.get_monotonic_time(), %1, %2);"
                             "return true; })()")
                             .arg(x)
                             .arg(y)
                             .arg(QLatin1String(kDefaultSeat));
    const QString there = QStringLiteral(
                              "(() => { const [x, y] = global.get_pointer();"
                              "return x === %1 && y === %2; })()")
                              .arg(x)
                              .arg(y);
    return waitFor(
        [&] { return eval(move) && waitFor([&] { return eval(there) == "true"; }, 500); }, 5000);
}

bool GnomeShell::click(double x, double y, int button) const {
    return movePointer(x, y) &&
           eval(QStringLiteral(
                    "(() => {"
                    "const {Clutter, GLib} = imports.gi;"
                    "const p = global._testPointer;"
                    "p.notify_button(GLib.get_monotonic_time(), %1, Clutter.ButtonState.PRESSED);"
                    "p.notify_button(GLib.get_monotonic_time(), %1, Clutter.ButtonState.RELEASED);"
                    "return true; })()")
                    .arg(button))
               .has_value();
}

bool GnomeShell::typeKey(unsigned keysym) const {
    return eval(QStringLiteral(
                    "(() => {"
                    "const {Clutter, GLib} = imports.gi;"
                    "if (!global._testKeyboard) global._testKeyboard = %2.create_virtual_device("
                    "Clutter.InputDeviceType.KEYBOARD_DEVICE);"
                    "const k = global._testKeyboard;"
                    "k.notify_keyval(GLib.get_monotonic_time(), %1, Clutter.KeyState.PRESSED);"
                    "k.notify_keyval(GLib.get_monotonic_time(), %1, Clutter.KeyState.RELEASED);"
                    "return true; })()")
                    .arg(keysym)
                    .arg(QLatin1String(kDefaultSeat)))
        .has_value();
}

bool GnomeShell::screenshot(const QString& path) const {
    const QDBusMessage reply =
        call(connect(QStringLiteral("gnome-shell-shot")), kShell, "/org/gnome/Shell/Screenshot",
             "org.gnome.Shell.Screenshot", "Screenshot", {false, false, path});
    return replied(reply) && !reply.arguments().isEmpty() && reply.arguments().at(0).toBool();
}

}  // namespace vintrel::wltest
