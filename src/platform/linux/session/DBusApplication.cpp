/*
 * Exports an object on the bus under the app id and turns incoming calls into stored callbacks.
 * Handlers are stored with onActivate() and addAction(), and publish() then makes them reachable.
 * Incoming calls look up their handler and pass it to run(), which defers it to the event loop.
 */
#include "DBusApplication.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QTimer>

namespace vintrel::platform {

DBusApplication::DBusApplication(QDBusConnection bus, const QString& appId, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), appId_(appId) {}

DBusApplication::~DBusApplication() {
    if (!published_) return;
    bus_.unregisterObject(objectPath(appId_));
    bus_.unregisterService(appId_);
}

// Dashes become underscores because an object path may not contain them: "org.my-app.Tool" gives
// "/org/my_app/Tool".
QString DBusApplication::objectPath(const QString& appId) {
    QString path = QLatin1Char('/') + appId;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

void DBusApplication::addAction(const QString& name, std::function<void()> run) {
    actions_[name] = std::move(run);
}

// Returns true at once when already published; a failure leaves nothing registered, so it can be
// called again.
bool DBusApplication::publish() {
    if (published_) return true;
    if (!bus_.isConnected()) return false;
    // The object first, so that whoever sees the name appear can call it.
    if (!bus_.registerObject(objectPath(appId_), this, QDBusConnection::ExportScriptableSlots))
        return false;
    if (!bus_.registerService(appId_)) {
        bus_.unregisterObject(objectPath(appId_));
        return false;
    }
    published_ = true;
    return true;
}

void DBusApplication::run(const std::function<void()>& action) {
    // After the reply: an action may quit the app, and the caller should
    // still get its answer.
    if (action) QTimer::singleShot(0, this, action);
}

void DBusApplication::Activate(const QVariantMap&) {
    run(activate_);
}

void DBusApplication::ActivateAction(const QString& name, const QVariantList&, const QVariantMap&) {
    const auto found = actions_.find(name);
    if (found == actions_.end()) {
        // A direct C++ call has no D-Bus message to answer, so the error goes out only for a bus
        // call.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("No action named \"%1\"").arg(name));
        return;
    }
    run(found->second);
}

void DBusApplication::Open(const QStringList&, const QVariantMap&) {
    run(activate_);
}

}  // namespace vintrel::platform
