#pragma once

#include "AppActions.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>

namespace vintrel::platform {

// The freedesktop D-Bus application convention: the app owns its id as a bus
// name and exports org.freedesktop.Application at the path made of that id
// ("org.vintrel.Vintrel" -> /org/vintrel/Vintrel). A desktop entry with an
// action, and our GNOME Shell extension's button, reach the running app
// through it.
class DBusApplication final : public QObject, protected QDBusContext, public AppActions {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    DBusApplication(QDBusConnection bus, const QString& appId, QObject* parent = nullptr);
    ~DBusApplication() override;

    // The object path the convention derives from an app id.
    static QString objectPath(const QString& appId);

    void onActivate(std::function<void()> run) override { activate_ = std::move(run); }
    void addAction(const QString& name, std::function<void()> run) override;
    bool publish() override;

  public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    // Parameters are not used by any action of ours; an unknown name is an error.
    Q_SCRIPTABLE void ActivateAction(const QString& name, const QVariantList& parameter,
                                     const QVariantMap& platformData);
    // The app opens no files: opening anything activates it.
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);

  private:
    void run(const std::function<void()>& action);

    QDBusConnection bus_;
    QString appId_;
    bool published_ = false;
    std::function<void()> activate_;
    std::map<QString, std::function<void()>> actions_;
};

}  // namespace vintrel::platform
