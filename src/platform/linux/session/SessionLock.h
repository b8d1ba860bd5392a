#pragma once

#include "LockStateSource.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace vintrel::platform {

// Follows whether the session is locked from what the desktop announces on
// D-Bus: logind's LockedHint of this session (system bus) and the screen
// saver's ActiveChanged (session bus, freedesktop and GNOME names). Either one
// saying locked is enough. Every answer comes from memory; a bus that is not
// there only means that source never says locked.
class SessionLock : public QObject, public LockStateSource {
    Q_OBJECT
  public:
    SessionLock(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);

    bool isSessionLocked() override { return logindLocked_ || freedesktopActive_ || gnomeActive_; }

  private slots:
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void freedesktopActiveChanged(bool active) { freedesktopActive_ = active; }
    void gnomeActiveChanged(bool active) { gnomeActive_ = active; }

  private:
    void followLogind();
    void readLockedHint();
    void followScreenSaver(const QString& service, const QString& path, const char* slot,
                           bool& active);
    void askScreenSaver(const QString& service, const QString& path, bool& active);

    QDBusConnection systemBus_;
    QDBusConnection sessionBus_;
    QString sessionPath_;
    bool logindLocked_ = false;
    bool freedesktopActive_ = false;
    bool gnomeActive_ = false;
};

}  // namespace vintrel::platform
