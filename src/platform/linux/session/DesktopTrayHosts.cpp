#include "DesktopTrayHosts.h"

#include <xcb/xcb.h>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QSocketNotifier>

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

// With `onlyIfExists`, none when no client has named the atom yet.
xcb_atom_t internAtom(xcb_connection_t* conn, const std::string& name, bool onlyIfExists = false) {
    auto* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, onlyIfExists, name.size(), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool saysYes(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

}  // namespace

DesktopTrayHosts::DesktopTrayHosts(QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)) {}

DesktopTrayHosts::~DesktopTrayHosts() {
    closeX();
}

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
        const xcb_atom_t selection =
            internAtom(conn, "_NET_SYSTEM_TRAY_S" + std::to_string(screen), true);
        if (selection != XCB_ATOM_NONE) {
            auto* owner = xcb_get_selection_owner_reply(
                conn, xcb_get_selection_owner(conn, selection), nullptr);
            found = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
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
    // And the watcher that runs now: a shell busy at login may answer only
    // after hasStatusNotifierHost() has given up on it.
    askWatcher();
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

void DesktopTrayHosts::onXEmbedTray(std::function<void()> appeared) {
    xembedAppeared_ = std::move(appeared);
    if (x_) return;
    int screen = 0;
    x_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(x_)) return closeX();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x_));
    for (int i = 0; i < screen && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return closeX();
    managerAtom_ = internAtom(x_, "MANAGER");
    selectionAtom_ = internAtom(x_, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    if (managerAtom_ == XCB_ATOM_NONE || selectionAtom_ == XCB_ATOM_NONE) return closeX();
    // A tray announces itself to StructureNotify listeners on the root; the
    // root's own structure changes (rarely: a new screen size) come too.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_, screens.data->root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(x_);
    xNotifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x_), QSocketNotifier::Read);
    connect(xNotifier_.get(), &QSocketNotifier::activated, this, &DesktopTrayHosts::readXEvents);
}

void DesktopTrayHosts::readXEvents() {
    bool appeared = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            appeared = appeared || (message->type == managerAtom_ && message->format == 32 &&
                                    message->data.data32[1] == selectionAtom_);
        }
        std::free(event);
    }
    // The X server went away: so did every tray on it.
    if (xcb_connection_has_error(x_)) closeX();
    if (appeared && xembedAppeared_) xembedAppeared_();
}

void DesktopTrayHosts::closeX() {
    xNotifier_.reset();  // before its descriptor closes
    if (x_) xcb_disconnect(x_);
    x_ = nullptr;
}

}  // namespace vintrel::platform
