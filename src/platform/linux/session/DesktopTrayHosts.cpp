#include "DesktopTrayHosts.h"

#include <xcb/xcb.h>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <cstdlib>
#include <string>

namespace vintrel::platform {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

QDBusMessage hostRegisteredQuery() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    return get;
}

bool saysYes(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

}  // namespace

DesktopTrayHosts::DesktopTrayHosts(QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)) {}

bool DesktopTrayHosts::hasStatusNotifierHost() {
    // The question Qt asks when it picks its tray: asked once, at start.
    if (!bus_.isConnected() || !bus_.interface() ||
        !bus_.interface()->isServiceRegistered(kWatcher))
        return false;
    return saysYes(bus_.call(hostRegisteredQuery(), QDBus::Block, 2000));
}

bool DesktopTrayHosts::hasXEmbedTray() {
    int screen = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screen);
    bool found = false;
    if (!xcb_connection_has_error(conn)) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        auto* atom = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, name.size(), name.data()),
                                           nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            auto* owner = xcb_get_selection_owner_reply(
                conn, xcb_get_selection_owner(conn, atom->atom), nullptr);
            found = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(conn);
    return found;
}

void DesktopTrayHosts::onStatusNotifierHost(std::function<void()> appeared) {
    appeared_ = std::move(appeared);
    if (!bus_.isConnected()) return;
    // A panel brings its watcher up and then registers its host, or registers
    // the host with a watcher that already runs.
    bus_.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
                 this, SLOT(hostRegistered()));
    auto* watcher =
        new QDBusServiceWatcher(kWatcher, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &DesktopTrayHosts::askWatcher);
}

void DesktopTrayHosts::askWatcher() {
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(hostRegisteredQuery()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        if (saysYes(pending->reply())) hostRegistered();
    });
}

void DesktopTrayHosts::hostRegistered() {
    if (appeared_) appeared_();
}

}  // namespace vintrel::platform
