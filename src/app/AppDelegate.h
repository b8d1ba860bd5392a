#pragma once

#include "Arguments.h"
#include "Services.h"
#include "Settings.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vintrel {

class Appearance;
class Popover;
class SingleInstance;
class StatsModel;
class SyncWatch;
class Tracker;

// Owns everything that lives for the whole process: the tracker (and through
// it the store), the model, the tray icon and the popover.
class AppDelegate : public QObject {
    Q_OBJECT
  public:
    // A desktop may start its panel after its autostart programs: after
    // `trayWait` without a tray the app says it runs without its icon, and
    // the icon still comes whenever a tray does.
    static constexpr std::chrono::milliseconds kTrayWait{60'000};

    explicit AppDelegate(LaunchOptions options, QObject* parent = nullptr,
                         std::chrono::milliseconds trayWait = kTrayWait);
    ~AppDelegate() override;

    // The launch sequence. False when another instance already runs: it was
    // asked to show its popover and this process should exit.
    bool applicationDidFinishLaunching();
    // Stops the sampling and flush timers, then writes what is left.
    void applicationWillTerminate();

    // The tray icon's click.
    void togglePopover();
    void showPopover();

  private:
    // False when another instance keeps the day files in `dir`.
    bool claimDataFolder(const QString& dir);
    void createStatusItem();
    // A desktop notification of `why`, once per start; an empty `why` says all
    // is well again.
    void tellWhyNothingIsRecorded(const QString& why);
    // Lets the desktop reach this instance and its actions.
    void publishActions();
    // The popover's content, made once, when it is first wanted.
    void makePopoverContent();
    bool tryCreateStatusItem();
    // An XEmbed tray came: taken once it stood a moment without a
    // StatusNotifierItem host.
    void xembedTrayAppeared();
    // The desktop shell shows our status button itself.
    bool shellHasButton() const;
    // Reads the settings file and follows it: the sync folder (this
    // computer's copy, the other computers' figures) and the popover's choice
    // between this computer and all.
    void applySettings();
    void useSyncFolder(const std::optional<QString>& folder);
    // Keeps the popover's choice when the user makes it.
    void keepAllDevicesChoice(bool all);
    // The tray menu's folder chooser, and its "stop" item.
    void chooseSyncFolder();
    void setSyncFolder(const std::optional<QString>& folder);
    void writeFrameForScreenshot();
    void renderShot(const QByteArray& path);

    LaunchOptions options_;
    std::chrono::milliseconds trayWait_;
    // Another instance owns the day files, or may: this one only reads them.
    bool readOnly_ = false;
    // It may, and the popover says so.
    bool unsure_ = false;

    std::unique_ptr<SingleInstance> instance_;
    platform::Services services_;
    std::unique_ptr<Appearance> appearance_;
    std::unique_ptr<Tracker> tracker_;
    std::unique_ptr<StatsModel> model_;
    std::unique_ptr<Popover> popover_;
    QString settingsFile_;  // empty without a home folder
    Settings settings_;
    std::unique_ptr<SyncWatch> syncWatch_;
    QWidget* popoverContent_ = nullptr;  // owned by the popover once made
    std::unique_ptr<QMenu> statusMenu_;  // the icon's right-click menu; outlives the icon
    std::unique_ptr<QSystemTrayIcon> statusItem_;
};

}  // namespace vintrel
