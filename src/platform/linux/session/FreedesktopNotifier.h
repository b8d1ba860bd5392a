#pragma once

#include "DesktopNotifier.h"

#include <QDBusConnection>

namespace vintrel::platform {

// org.freedesktop.Notifications on the session bus, named after our desktop
// entry so that the desktop shows our name and icon.
class FreedesktopNotifier final : public DesktopNotifier {
  public:
    FreedesktopNotifier(QDBusConnection bus, QString appId, QString appName);
    void notify(const QString& summary, const QString& body) override;

  private:
    QDBusConnection bus_;
    QString appId_;
    QString appName_;
};

}  // namespace vintrel::platform
