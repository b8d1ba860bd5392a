#pragma once

#include "ActivitySource.h"
#include "DesktopEntries.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTemporaryFile>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vintrel::platform {

// The application in front on KDE Plasma: a small KWin script, loaded through
// org.kde.kwin.Scripting, reports each activation to this object over D-Bus.
// The script goes at quit and is loaded again whenever KWin (re)appears on
// the bus. Answers from memory.
//
// KWin reports "no window" first on every switch: a "no window" counts only
// when no window follows within `settle`.
//
// The script also places this process's window titled `popoverTitle` (none
// when empty) next to the tray where the user clicked, as a popover.
class KWinActivity final : public QObject, public FrontmostAppSource, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vintrel.ActivationReceiver")
  public:
    static constexpr const char* kObjectPath = "/org/vintrel/Activation";
    static constexpr const char* kInterface = "org.vintrel.ActivationReceiver";  // as above

    KWinActivity(QDBusConnection bus, std::string selfBundle,
                 std::shared_ptr<DesktopEntries> entries,
                 std::chrono::milliseconds settle = std::chrono::milliseconds(150),
                 const QString& popoverTitle = {}, QObject* parent = nullptr);
    ~KWinActivity() override;

    const FrontmostApp* frontmostApplication() override { return app_ ? &*app_ : nullptr; }
    // The script reported at least once since it was last loaded.
    bool hasReport() const { return reported_; }
    // Unloads the script; done at quit.
    void unload();

  public slots:
    // Called by the script; `pid` as text, all empty for "no window".
    Q_SCRIPTABLE void Activated(const QString& resourceClass, const QString& resourceName,
                                const QString& desktopFileName, const QString& pid);

  private:
    void load();
    void callKWin(const QString& method, const QVariantList& args,
                  std::function<void(const QDBusMessage&)> then);
    QString pluginName() const;

    QDBusConnection bus_;
    std::string selfBundle_;
    std::shared_ptr<DesktopEntries> entries_;
    QTemporaryFile script_;
    QDBusServiceWatcher watcher_;
    QTimer settle_;
    QString kwinOwner_;
    bool loaded_ = false;
    bool reported_ = false;
    std::optional<FrontmostApp> app_;
};

}  // namespace vintrel::platform
