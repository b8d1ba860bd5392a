/*
 * Keeps three lock flags up to date, one for logind and one for each screen saver name, without
 * blocking on either bus. Each source is followed through its change signal and also queried for
 * its present state, since a signal tells only of later changes. For logind the session's object
 * path has to be fetched first; the screen savers are asked again whenever their bus name changes
 * owner.
 */
#include "SessionLock.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace vintrel::platform {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLockedHint = QStringLiteral("LockedHint");

const QString kFreedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");

// Runs `done` with the reply of an asynchronous call; errors are dropped.
template <typename Done>
void whenAnswered(QObject* context, const QDBusPendingCall& call, Done done) {
    // Parented to the context, which is also the receiver of the connection: once the context is
    // destroyed, `done` no longer runs, so it may capture the context and references to its
    // members.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done](QDBusPendingCallWatcher*) {
                         watcher->deleteLater();
                         if (!watcher->isError()) done(watcher->reply());
                     });
}

}  // namespace

SessionLock::SessionLock(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), systemBus_(std::move(systemBus)), sessionBus_(std::move(sessionBus)) {
    if (systemBus_.isConnected()) followLogind();
    // In each call the slot and the reference must stand for the same flag: signals write it
    // through the slot, query replies through the reference.
    if (sessionBus_.isConnected()) {
        followScreenSaver(kFreedesktopSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                          SLOT(freedesktopActiveChanged(bool)), freedesktopActive_);
        followScreenSaver(kGnomeSaver, QStringLiteral("/org/gnome/ScreenSaver"),
                          SLOT(gnomeActiveChanged(bool)), gnomeActive_);
    }
}

void SessionLock::followLogind() {
    // "auto" is the caller's session, or the user's graphical one when the
    // caller runs outside any session. Change signals come from the session's
    // own path, so ask for it.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLogind, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSession"));
    call << QStringLiteral("auto");
    whenAnswered(this, systemBus_.asyncCall(call), [this](const QDBusMessage& reply) {
        if (reply.arguments().isEmpty()) return;
        // Kept in a member because readLockedHint() needs it again when a later signal announces a
        // change without the value.
        sessionPath_ = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
        if (sessionPath_.isEmpty()) return;
        systemBus_.connect(kLogind, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"),
                           this, SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        // Read only after the signal is connected, so a lock that falls between the two steps
        // still arrives as a signal.
        readLockedHint();
    });
}

void SessionLock::readLockedHint() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, sessionPath_, kProperties, QStringLiteral("Get"));
    call << kSessionInterface << kLockedHint;
    whenAnswered(this, systemBus_.asyncCall(call), [this](const QDBusMessage& reply) {
        if (reply.arguments().isEmpty()) return;
        logindLocked_ = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
    });
}

void SessionLock::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                           const QStringList& invalidated) {
    // PropertiesChanged covers every interface of the session object, so others are filtered out
    // by name.
    if (interface != kSessionInterface) return;
    if (const auto it = changed.find(kLockedHint); it != changed.end()) {
        // The signal may carry the new value itself, or merely list the property as invalidated;
        // in the second case the old value is stale and has to be fetched again.
        logindLocked_ = it->toBool();
    } else if (invalidated.contains(kLockedHint)) {
        readLockedHint();
    }
}

// `active` must be a member of this object: the owner-change handler and the pending replies keep
// the reference long after this method returns.
void SessionLock::followScreenSaver(const QString& service, const QString& path, const char* slot,
                                    bool& active) {
    // From any path: KDE serves the interface on /ScreenSaver as well.
    sessionBus_.connect(service, QString(), service, QStringLiteral("ActiveChanged"), this, slot);
    // A screen saver that starts later is asked then; one that goes away
    // leaves no lock behind.
    auto* watcher = new QDBusServiceWatcher(service, sessionBus_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this, service, path, &active](const QString&, const QString&, const QString& owner) {
                // Cleared on each change of owner, so a handover from one screen saver to another
                // starts unlocked until the new one answers; an empty owner means the name is gone
                // and nobody is left to ask.
                active = false;
                if (!owner.isEmpty()) askScreenSaver(service, path, active);
            });
    askScreenSaver(service, path, active);
}

void SessionLock::askScreenSaver(const QString& service, const QString& path, bool& active) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetActive"));
    // Only a screen saver that runs: asking must not start one.
    call.setAutoStartService(false);
    // An error reply never gets here, as whenAnswered() drops it, so the flag then keeps its
    // value, for instance false when no screen saver runs.
    whenAnswered(this, sessionBus_.asyncCall(call), [&active](const QDBusMessage& reply) {
        if (!reply.arguments().isEmpty()) active = reply.arguments().first().toBool();
    });
}

}  // namespace vintrel::platform
