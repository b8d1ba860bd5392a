#pragma once

#include "ActivitySource.h"
#include "AppIdentity.h"
#include "DesktopEntries.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

class QDBusMessage;

namespace vintrel::platform {

// What the GNOME Shell extension reports of the focused window.
struct ShellFocus {
    QString appId;  // the desktop app id without ".desktop"; empty for "window:N"
    QString wmClass;
    QString sandboxedAppId;
    uint pid = 0;
};

// The window identity a report stands for; nothing when no window has focus.
std::optional<WindowIdentity> windowOf(const ShellFocus& focus);

// The extension's names on the session bus, derived from the app id the same
// way the build derives them for the extension.
struct ShellFocusNames {
    QString service;
    QString path;
    QString interface;
};
ShellFocusNames shellFocusNames(const std::string& appId);

// The application in front on GNOME Shell, from the extension of ours that
// exports focus on the session bus: one Get whenever the extension's bus name
// appears (the extension was enabled, the shell restarted), then its Changed
// signals. Answers from memory.
class GnomeActivity final : public QObject, public FrontmostAppSource {
    Q_OBJECT
  public:
    GnomeActivity(QDBusConnection bus, std::string selfBundle,
                  std::shared_ptr<DesktopEntries> entries, QObject* parent = nullptr);

    const FrontmostApp* frontmostApplication() override { return app_ ? &*app_ : nullptr; }
    // The extension is on the bus and has answered.
    bool isReporting() const { return reporting_; }

  signals:
    // The extension appeared on or left the bus.
    void reportingChanged(bool reporting);

  private slots:
    void onChanged(const QDBusMessage& message);

  private:
    void ask();
    // Get from the owner, for the focus as it is now.
    void askFocus();
    void take(const QVariantList& arguments);
    void setReporting(bool reporting);

    QDBusConnection bus_;
    std::string selfBundle_;
    std::shared_ptr<DesktopEntries> entries_;
    ShellFocusNames names_;
    QDBusServiceWatcher watcher_;
    QString owner_;
    bool reporting_ = false;
    std::optional<FrontmostApp> app_;
};

}  // namespace vintrel::platform
