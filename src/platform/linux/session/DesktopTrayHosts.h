#pragma once

#include "TrayHosts.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace vintrel::platform {

// StatusNotifierItem hosts announced by org.kde.StatusNotifierWatcher on the
// session bus; the XEmbed tray as the owner of _NET_SYSTEM_TRAY_S<screen>,
// followed through the MANAGER message every tray sends to the root window
// when it takes the selection (on an X connection of its own, read on the
// event loop).
class DesktopTrayHosts : public QObject, public TrayHosts {
    Q_OBJECT
  public:
    explicit DesktopTrayHosts(QDBusConnection sessionBus, QObject* parent = nullptr);
    ~DesktopTrayHosts() override;

    bool hasStatusNotifierHost() override;
    bool hasXEmbedTray() override;
    void onStatusNotifierHost(std::function<void()> appeared) override;
    void onXEmbedTray(std::function<void()> appeared) override;

  private slots:
    void hostRegistered();

  private:
    void askWatcher();
    void readXEvents();
    void closeX();

    QDBusConnection bus_;
    std::function<void()> appeared_;
    std::function<void()> xembedAppeared_;
    xcb_connection_t* x_ = nullptr;
    std::unique_ptr<QSocketNotifier> xNotifier_;
    uint32_t managerAtom_ = 0;
    uint32_t selectionAtom_ = 0;
};

}  // namespace vintrel::platform
