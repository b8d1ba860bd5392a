#include "GnomeActivity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <unistd.h>

namespace vintrel::platform {

std::optional<WindowIdentity> windowOf(const ShellFocus& focus) {
    if (focus.appId.isEmpty() && focus.wmClass.isEmpty() && focus.sandboxedAppId.isEmpty())
        return std::nullopt;
    WindowIdentity window;
    // GNOME's app id is a desktop-file id, as KWin's desktopFileName is. Without
    // one, a sandbox's app id names the app as an xdg app_id would, and then
    // WM_CLASS (on Wayland the app_id again).
    if (!focus.appId.isEmpty())
        window.kdeDesktopFile = focus.appId.toStdString();
    else if (!focus.sandboxedAppId.isEmpty())
        window.waylandAppId = focus.sandboxedAppId.toStdString();
    window.wmClass = focus.wmClass.toStdString();
    if (focus.pid > 0) window.pid = focus.pid;
    return window;
}

ShellFocusNames shellFocusNames(const std::string& appId) {
    const QString id = QString::fromStdString(appId);
    QString path = QLatin1Char('/') + id + QStringLiteral("/ShellFocus");
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    return {id + QStringLiteral(".ShellFocus"), path, id + QStringLiteral(".ShellFocus")};
}

GnomeActivity::GnomeActivity(QDBusConnection bus, std::string selfBundle,
                             std::shared_ptr<DesktopEntries> entries, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      selfBundle_(std::move(selfBundle)),
      entries_(std::move(entries)),
      names_(shellFocusNames(selfBundle_)),
      watcher_(names_.service, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
    // Signals from whoever owns the name; which owner is checked on arrival.
    bus_.connect(QString(), names_.path, names_.interface, QStringLiteral("Changed"), this,
                 SLOT(onChanged(QDBusMessage)));
    // A new owner may take the name straight from the old one (a shell
    // started with --replace): from then on only its word counts.
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                owner_ = owner;
                if (!owner.isEmpty()) return askFocus();
                app_.reset();
                setReporting(false);
            });
    ask();
}

void GnomeActivity::ask() {
    // The owner first, so that signals from anyone else are ignored; then the
    // focus as it is now.
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner.setArguments({names_.service});
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(owner), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;  // not there (yet): the watcher asks again when it comes
        owner_ = reply.arguments().first().toString();
        askFocus();
    });
}

void GnomeActivity::askFocus() {
    const QDBusMessage get = QDBusMessage::createMethodCall(owner_, names_.path, names_.interface,
                                                            QStringLiteral("Get"));
    auto* got = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(got, &QDBusPendingCallWatcher::finished, this,
            [this, asked = owner_](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || asked != owner_) return;
                take(reply.arguments());
            });
}

void GnomeActivity::onChanged(const QDBusMessage& message) {
    if (owner_.isEmpty() || message.service() != owner_) return;
    take(message.arguments());
}

void GnomeActivity::take(const QVariantList& arguments) {
    if (arguments.size() != 4) return;
    const ShellFocus focus{arguments[0].toString(), arguments[1].toString(),
                           arguments[2].toString(), arguments[3].toUInt()};
    if (const std::optional<WindowIdentity> window = windowOf(focus))
        app_ = identifyApp(*window, *entries_, static_cast<uint32_t>(getpid()), selfBundle_);
    else
        app_.reset();
    setReporting(true);
}

void GnomeActivity::setReporting(bool reporting) {
    if (reporting_ == reporting) return;
    reporting_ = reporting;
    emit reportingChanged(reporting);
}

}  // namespace vintrel::platform
