#pragma once

#include "Arguments.h"
#include "Services.h"

#include <QObject>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vintrel {

class Appearance;
class Popover;
class SingleInstance;
class StatsModel;
class Tracker;

// Owns everything that lives for the whole process: the tracker (and through
// it the store), the model, the tray icon and the popover.
class AppDelegate : public QObject {
    Q_OBJECT
  public:
    explicit AppDelegate(LaunchOptions options, QObject* parent = nullptr);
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
    bool claimDataFolder();
    void createStatusItem();
    bool tryCreateStatusItem();
    void writeFrameForScreenshot();
    void renderShot(const QString& path);

    LaunchOptions options_;
    // Another instance owns the day files; this one (a shot) only reads them.
    bool readOnly_ = false;

    std::unique_ptr<SingleInstance> instance_;
    platform::Services services_;
    std::unique_ptr<Appearance> appearance_;
    std::unique_ptr<Tracker> tracker_;
    std::unique_ptr<StatsModel> model_;
    std::unique_ptr<Popover> popover_;
    std::unique_ptr<QMenu> statusMenu_;  // the icon's right-click menu; outlives the icon
    std::unique_ptr<QSystemTrayIcon> statusItem_;
};

}  // namespace vintrel
