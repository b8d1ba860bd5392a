#pragma once

#include "TrayHosts.h"

#include <QDBusConnection>
#include <QObject>

namespace vintrel::platform {

// StatusNotifierItem hosts announced by org.kde.StatusNotifierWatcher on the
// session bus; the XEmbed tray as the owner of _NET_SYSTEM_TRAY_S<screen>.
class DesktopTrayHosts : public QObject, public TrayHosts {
    Q_OBJECT
  public:
    explicit DesktopTrayHosts(QDBusConnection sessionBus, QObject* parent = nullptr);

    bool hasStatusNotifierHost() override;
    bool hasXEmbedTray() override;
    void onStatusNotifierHost(std::function<void()> appeared) override;

  private slots:
    void hostRegistered();

  private:
    void askWatcher();

    QDBusConnection bus_;
    std::function<void()> appeared_;
};

}  // namespace vintrel::platform
