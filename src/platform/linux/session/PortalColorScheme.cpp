/*
 * Keeps the desktop's light or dark preference in memory, so that asking for it never waits on the
 * bus. The constructor subscribes to changes and sends one asynchronous read; both answers end in
 * take(), which decodes the value and calls the change callback only if the scheme differs.
 */
#include "PortalColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace vintrel::platform {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

}  // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection sessionBus, QObject* parent)
    : QObject(parent) {
    if (!sessionBus.isConnected()) return;
    // Subscribed before the read goes out, so a change made while the reply is under way is not
    // missed.
    sessionBus.connect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"),
                       QStringLiteral("ssv"), this, SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(kPortal, kPath, kSettings, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto* pending = new QDBusPendingCallWatcher(sessionBus.asyncCall(read), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusMessage reply = pending->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            take(reply.arguments().first());
    });
}

void PortalColorScheme::settingChanged(const QDBusMessage& signal) {
    const QVariantList args = signal.arguments();
    // The signal reports other settings too, so group and key are both checked.
    if (args.size() == 3 && args[0].toString() == kGroup && args[1].toString() == kKey)
        take(args[2]);
}

void PortalColorScheme::take(const QVariant& value) {
    // Read wraps the value in one variant more than the signal does.
    QVariant inner = value;
    while (inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    bool ok = false;
    const uint code = inner.toUInt(&ok);
    // 0, an unknown number and a value that does not convert all end as no preference.
    const ColorScheme scheme = !ok         ? ColorScheme::NoPreference
                               : code == 1 ? ColorScheme::PreferDark
                               : code == 2 ? ColorScheme::PreferLight
                                           : ColorScheme::NoPreference;
    if (scheme == scheme_) return;
    // Stored before the callback runs, so a callback that calls colorScheme() gets the new value.
    scheme_ = scheme;
    if (changed_) changed_();
}

}  // namespace vintrel::platform
