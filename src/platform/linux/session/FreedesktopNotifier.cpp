/*
 * Sends each notification as a fire-and-forget D-Bus call, so a missing or failing notification
 * service goes unnoticed by the caller.
 */
#include "FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace vintrel::platform {

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QString appId, QString appName)
    : bus_(std::move(bus)), appId_(std::move(appId)), appName_(std::move(appName)) {}

void FreedesktopNotifier::notify(const QString& summary, const QString& body) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), appId_}};
    // The order is fixed by the Notify signature: the 0 replaces no earlier notification, the app
    // id doubles as icon name, the empty list means no action buttons, and -1 leaves the timeout
    // to the server.
    message << appName_ << uint(0) << appId_ << summary << body << QStringList() << hints
            << int(-1);
    // No reply is awaited: the call must never hold up the start.
    bus_.asyncCall(message);
}

}  // namespace vintrel::platform
