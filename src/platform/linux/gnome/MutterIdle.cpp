#include "MutterIdle.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <limits>

namespace vintrel::platform {

MutterIdle::MutterIdle(QDBusConnection bus, Now now, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), now_(std::move(now)) {
    send();
}

void MutterIdle::send() {
    pending_ = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.IdleMonitor"),
        QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
        QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        pending_ = false;
        const QDBusMessage reply = w->reply();
        known_ = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
        if (!known_) return;
        idle_ = std::chrono::milliseconds(reply.arguments().first().toULongLong());
        at_ = now_();
    });
}

double MutterIdle::secondsSinceLastInput() {
    if (!pending_) send();
    if (!known_) return std::numeric_limits<double>::quiet_NaN();
    return std::chrono::duration<double>(idle_ + (now_() - at_)).count();
}

}  // namespace vintrel::platform
