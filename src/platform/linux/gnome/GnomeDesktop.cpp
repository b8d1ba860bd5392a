/*
 * Fills a Services with the GNOME sources: focus from GnomeActivity and idle time from MutterIdle,
 * both on one session bus connection. The stored callbacks hold these objects by shared pointer,
 * so a source lives as long as a callback that needs it. One blocking question to the bus then
 * splits the path. If the extension's name is taken, the wiring ends there; otherwise a copy is
 * installed if none is found, and the reason, the message and a hook for the later start of
 * recording are added.
 */
#include "GnomeDesktop.h"

#include "ExtensionSetup.h"
#include "GnomeActivity.h"
#include "MutterIdle.h"
#include "XdgPaths.h"
#include "vintrel_config.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace vintrel::platform {

namespace {

// The major version of the running GNOME Shell; 0 when it does not say.
int shellMajorVersion(QDBusConnection bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion")});
    // Blocks for two seconds at most. A timeout comes back as an error message, not a reply, so a
    // silent shell also ends as 0.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    // Properties.Get wraps the value in a variant, which has to be opened before the string can be
    // read.
    const QString version =
        qdbus_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
    // "46.2" gives "46" and then 46; text that does not start with a plain number gives 0, as
    // toInt does on failure.
    return version.section(QLatin1Char('.'), 0, 0).toInt();
}

}  // namespace

void wireGnomeDesktop(Services& services, const DesktopContext& context) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto activity = std::make_shared<GnomeActivity>(bus, context.selfBundle, context.entries);
    services.frontmost = activity;
    auto idle = std::make_shared<MutterIdle>(bus, context.idleThreshold);
    services.idle = idle;
    // Each change is passed on, the first answer included: two empty strings when idle time is
    // known, otherwise the reason and the message.
    services.whenInterrupted = [idle](Services::Interruption changed) {
        QObject::connect(idle.get(), &MutterIdle::availabilityChanged, idle.get(),
                         [changed = std::move(changed)](bool available) {
                             if (available) return changed(QString(), QString());
                             changed(QStringLiteral("Mutter's idle monitor (org.gnome.Mutter."
                                                    "IdleMonitor) does not answer, so idle time "
                                                    "is unknown; nothing is recorded until it "
                                                    "does"),
                                     QStringLiteral("GNOME 的空闲监视器没有响应，暂不记录"));
                         });
    };
    const QString uuid = QString::fromLatin1(config::gnomeExtensionUuid);
    // The extension that reports focus also draws the top-bar button.
    const bool active =
        bus.interface()->isServiceRegistered(shellFocusNames(context.selfBundle).service);
    // Starts from the bus's answer because GnomeActivity asks asynchronously and has reported
    // nothing yet. Both lambdas share this one flag.
    auto shown = std::make_shared<bool>(active);
    // Captures the flag and not the activity: a connection on the activity that held its own
    // shared pointer would keep it alive for good.
    QObject::connect(activity.get(), &GnomeActivity::reportingChanged, activity.get(),
                     [shown](bool reporting) { *shown = reporting; });
    services.shellButtonShown = [shown] { return *shown; };
    services.onShellButton = [activity](std::function<void(bool)> changed) {
        QObject::connect(activity.get(), &GnomeActivity::reportingChanged, activity.get(),
                         std::move(changed));
    };
    if (active) return;
    // Not active: make sure a copy is there for the user to enable.
    if (!extensionInstalled(uuid, xdgDataHome(), context.dataDirs))
        copyExtension(uuid, shellMajorVersion(bus), xdgDataHome());
    services.unavailableReason =
        QStringLiteral(
            "The GNOME Shell extension %1 is not active, so nothing is recorded yet; run "
            "\"gnome-extensions enable %1\", then log out and in once")
            .arg(uuid);
    services.unavailableMessage = enableExtensionMessage(uuid);
    services.whenRecording = [activity](std::function<void()> then) {
        QObject::connect(activity.get(), &GnomeActivity::reportingChanged, activity.get(),
                         [then = std::move(then)](bool reporting) {
                             // Runs on each change to reporting, so `then` can be called again
                             // after the extension has left the bus and returned.
                             if (reporting) then();
                         });
    };
}

}  // namespace vintrel::platform
