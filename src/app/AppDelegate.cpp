#include "AppDelegate.h"

#include "Appearance.h"
#include "DemoData.h"
#include "Files.h"
#include "FrameFile.h"
#include "LocalUser.h"
#include "Notice.h"
#include "Popover.h"
#include "ShotImage.h"
#include "SingleInstance.h"
#include "StatsModel.h"
#include "StatsRoot.h"
#include "StatusIcon.h"
#include "Store.h"
#include "SyncFolderCommand.h"
#include "SyncWatch.h"
#include "Tracker.h"
#include "vintrel_config.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace vintrel {

namespace {

constexpr int kShowPopoverMs = 600;
constexpr int kRenderShotMs = 1000;
constexpr int kWriteFrameMs = 1600;
// A panel started after us at login may show its XEmbed tray a moment before
// it registers its StatusNotifierItem host.
constexpr int kXEmbedGraceMs = 3000;

// The message line when another instance may be keeping the day files.
const QString kMayRunTwice = QStringLiteral("另一个实例可能正在运行，本次不记录也不保存");

void printBytes(FILE* stream, const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void printLine(FILE* stream, const QString& line) {
    printBytes(stream, QFile::encodeName(line));
}

// Stands in when the platform has no launch-at-login mechanism.
class NoLoginItem : public platform::LoginItem {
  public:
    bool isEnabled() const override { return false; }
    bool registerItem(QString& error) override { return fail(error); }
    bool unregisterItem(QString& error) override { return fail(error); }

  private:
    static bool fail(QString& error) {
        error = QStringLiteral("not supported on this system");
        return false;
    }
};

}  // namespace

AppDelegate::AppDelegate(LaunchOptions options, QObject* parent, std::chrono::milliseconds trayWait)
    : QObject(parent),
      options_(std::move(options)),
      trayWait_(trayWait),
      // A Wayland client cannot place a popup without a parent surface.
      popover_(std::make_unique<Popover>(
          std::chrono::steady_clock::now,
          QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
              ? Popover::Kind::Window
              : Popover::Kind::Popup)) {
    popover_->setWindowTitle(QLatin1String(config::displayName));
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunching() {
    // 1. The arguments were read before the application object existed.
    const bool demo = options_.demo;

    // The data folder; none without a home folder, and then the store keeps
    // everything in memory.
    std::optional<QString> dataFolder = platform::userDataFolder();
    if (dataFolder) *dataFolder += QLatin1Char('/') + QLatin1String(config::appId);

    // Two processes must never write the same day files; demo runs write none.
    if (!demo && dataFolder && !claimDataFolder(*dataFolder)) {
        if (!options_.shotPath) {
            if (!instance_->askPrimaryToShow()) {
                printLine(stderr, QStringLiteral("Vintrel is already running."));
            }
            return false;
        }
        readOnly_ = true;  // a shot of the data the running instance keeps
    }

    // 2.-3. The store, filled with the demonstration day in demo mode.
    auto store = std::make_unique<Store>(!demo, dataFolder, systemClock());
    if (demo) seedDemo(*store);
    // The lock is ours: no other process writes the day files now.
    if (!readOnly_) store->removeAbandonedWrites();

    services_ = platform::createServices(
        config::appId,
        std::chrono::milliseconds(static_cast<int64_t>(Tracker::kIdleThreshold * 1000)));
    // A shot quits after a second: that nothing would be recorded is no news then.
    if (!services_.unavailableReason.isEmpty() && !options_.shotPath)
        printLine(stderr, services_.unavailableReason);
    if (!services_.loginItem) services_.loginItem = std::make_unique<NoLoginItem>();
    if (popover_->kind() == Popover::Kind::Window)
        popover_->setPlacement(services_.placement.get());
    appearance_ = std::make_unique<Appearance>(services_.colorScheme.get());

    // 4.-6. Tracker, model (first refresh happens here), then sampling starts.
    tracker_ = std::make_unique<Tracker>(
        std::move(store),
        Tracker::Sources{services_.idle, services_.frontmost, services_.icons, services_.lock},
        std::string(config::appId));
    model_ = std::make_unique<StatsModel>(*tracker_, *services_.loginItem, *services_.urlOpener);
    if (!services_.unavailableMessage.isEmpty() && !demo)
        model_->setMessage(services_.unavailableMessage);
    if (services_.whenRecording) {
        // The terminal learns it as it learnt why nothing was recorded.
        services_.whenRecording([model = model_.get(), message = services_.unavailableMessage,
                                 say = !options_.shotPath] {
            model->clearMessage(message);
            if (say) printLine(stderr, QStringLiteral("Recording starts now."));
        });
    }
    if (services_.whenInterrupted) {
        services_.whenInterrupted(
            [model = model_.get(), say = !options_.shotPath, shown = QString()](
                const QString& reason, const QString& message) mutable {
                const bool resumed = message.isEmpty() && !shown.isEmpty();
                if (!shown.isEmpty()) model->clearMessage(shown);
                shown = message;
                if (!message.isEmpty()) model->setMessage(message);
                if (!say) return;
                if (!reason.isEmpty()) printLine(stderr, reason);
                if (resumed) printLine(stderr, QStringLiteral("Recording resumes."));
            });
    }
    if (unsure_) model_->setMessage(kMayRunTwice);
    // The sync folder and the popover's choice; nothing of it in demo runs.
    if (!demo) {
        if (const std::optional<QString> config = platform::userConfigFolder())
            settingsFile_ =
                Settings::fileIn(*config + QLatin1Char('/') + QLatin1String(config::appId));
        connect(model_.get(), &StatsModel::allDevicesChanged, this,
                &AppDelegate::keepAllDevicesChoice);
        applySettings();
    }
    // The user who started the app learns at once, without opening anything.
    if (!demo && !options_.shotPath) {
        tellWhyNothingIsRecorded(unsure_ ? kMayRunTwice : services_.unavailableMessage);
        if (services_.whenRecording)
            services_.whenRecording([this] { tellWhyNothingIsRecorded(QString()); });
    }
    if (!readOnly_) tracker_->start();

    // 7.-8. Tray icon; the popover's content is made when it first opens.
    createStatusItem();
    // Demo and shot runs are not the app the desktop should reach.
    if (!demo && !options_.shotPath) publishActions();

    // 9.-10. The delayed actions of the two switches.
    if (demo) {
        QTimer::singleShot(kShowPopoverMs, this, &AppDelegate::showPopover);
        QTimer::singleShot(kWriteFrameMs, this, &AppDelegate::writeFrameForScreenshot);
    }
    if (options_.shotPath) {
        QTimer::singleShot(kRenderShotMs, this, [this] { renderShot(*options_.shotPath); });
    }
    return true;
}

bool AppDelegate::claimDataFolder(const QString& dir) {
    Store::createDataFolder(dir);
    QString folderProblem;
    std::optional<QString> socketFolder =
        platform::privateRuntimeFolder(QLatin1String(config::appId), folderProblem);
    instance_ = std::make_unique<SingleInstance>(dir + QLatin1String("/instance.lock"),
                                                 std::move(socketFolder));
    switch (instance_->claim()) {
        case SingleInstance::Role::Primary:
            connect(instance_.get(), &SingleInstance::showRequested, this,
                    &AppDelegate::showPopover);
            connect(instance_.get(), &SingleInstance::settingsChanged, this,
                    &AppDelegate::applySettings);
            return true;
        case SingleInstance::Role::Secondary:
            return false;
        case SingleInstance::Role::Unknown:
            break;
    }
    // Another instance may be writing the day files: run, but write nothing.
    readOnly_ = true;
    // A shot quits after a second: that it saves nothing is no news then.
    if (options_.shotPath) return true;
    unsure_ = true;
    QString line =
        QStringLiteral("Cannot tell whether Vintrel is already running: ") + instance_->problem();
    if (!folderProblem.isEmpty()) line += QLatin1String(" (") + folderProblem + QLatin1Char(')');
    printLine(stderr, line + QLatin1String("; nothing is recorded or saved this run."));
    return true;
}

void AppDelegate::applySettings() {
    if (settingsFile_.isEmpty()) return;
    const Settings settings = Settings::read(settingsFile_);
    const bool folderChanged = settings.syncFolder != settings_.syncFolder || !syncWatch_;
    settings_ = settings;
    if (folderChanged) useSyncFolder(settings_.syncFolder);
    model_->setAllDevices(settings_.allDevices);
}

void AppDelegate::useSyncFolder(const std::optional<QString>& folder) {
    Store& store = tracker_->store();
    model_->setOtherDevices(nullptr);
    syncWatch_.reset();
    if (!readOnly_) store.setMirror(std::nullopt);
    if (!folder) return;

    const std::string id = sync::deviceId(config::appId, platform::machineId(), platform::userId());
    if (!readOnly_) {
        // This computer's copy, filled at once rather than at the next minute.
        store.setMirror(*folder + QLatin1Char('/') + QString::fromStdString(id),
                        platform::computerName().toStdString());
        store.flush();
    }
    const bool say = !options_.shotPath;
    syncWatch_ = std::make_unique<SyncWatch>(
        sync::OtherDevices(*folder, id,
                           [say](const QString& message) {
                               if (say) printLine(stderr, message);
                           }),
        [&store] { return Store::recentDayKeys(Store::kRecentDays, store.dayFormatter()); });
    connect(syncWatch_.get(), &SyncWatch::changed, model_.get(), &StatsModel::refresh);
    connect(model_.get(), &StatsModel::weekMoved, syncWatch_.get(), &SyncWatch::reloadSoon);
    syncWatch_->reloadNow();
    model_->setOtherDevices(&syncWatch_->devices());
}

void AppDelegate::keepAllDevicesChoice(bool all) {
    if (settingsFile_.isEmpty() || all == settings_.allDevices) return;
    // The file as it is now: the folder may have been set from the command line.
    Settings settings = Settings::read(settingsFile_);
    settings.allDevices = all;
    settings_.allDevices = all;
    if (const FileResult written = settings.write(settingsFile_); !written)
        printLine(stderr, QStringLiteral("Cannot save the settings in %1: %2")
                              .arg(settingsFile_, written.reason()));
}

void AppDelegate::chooseSyncFolder() {
    const QString start = settings_.syncFolder.value_or(QDir::homePath());
    // The desktop's own chooser where it offers one (the portal's), else Qt's.
    const QString folder = QFileDialog::getExistingDirectory(
        nullptr, QStringLiteral("选择与其他电脑同步的文件夹"), start);
    if (folder.isEmpty()) return;
    if (const std::optional<QString> problem = syncFolderProblem(QFile::encodeName(folder))) {
        model_->setMessage(QStringLiteral("不能用作同步文件夹：") + *problem);
        return;
    }
    setSyncFolder(folder);
}

void AppDelegate::setSyncFolder(const std::optional<QString>& folder) {
    if (settingsFile_.isEmpty()) return;
    Settings settings = Settings::read(settingsFile_);
    settings.syncFolder = folder;
    if (const FileResult written = settings.write(settingsFile_); !written) {
        model_->setMessage(QStringLiteral("同步文件夹设置失败：") + written.reason());
        return;
    }
    applySettings();
}

void AppDelegate::applicationWillTerminate() {
    if (!tracker_) return;
    tracker_->stopTimers();
    if (!readOnly_) tracker_->store().flush();
}

void AppDelegate::createStatusItem() {
    // Qt picks a StatusNotifierItem or an XEmbed icon once, at its first tray
    // query, and keeps that choice for the whole run. So it is asked only when a
    // tray is there: a StatusNotifierItem host (now or whenever one registers),
    // or an XEmbed tray (now or whenever one takes the display's tray
    // selection, which only X11 windows can enter). Once made, the icon moves
    // to whatever tray comes next by itself.
    platform::TrayHosts* trays = services_.trays.get();
    if (trays) {
        trays->onStatusNotifierHost([this] {
            if (!statusItem_ && !shellHasButton()) tryCreateStatusItem();
        });
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            trays->onXEmbedTray([this] {
                if (!statusItem_)
                    QTimer::singleShot(kXEmbedGraceMs, this, &AppDelegate::xembedTrayAppeared);
            });
        }
    }
    // A shell that draws our button itself (GNOME with our extension) would
    // show a tray icon as a second clock: none while it does.
    if (services_.onShellButton) {
        services_.onShellButton([this, trays](bool shown) {
            if (shown) {
                statusItem_.reset();
            } else if (!statusItem_ && (!trays || trays->hasStatusNotifierHost())) {
                tryCreateStatusItem();
            }
        });
    }
    if (shellHasButton()) return;
    if ((!trays || trays->hasStatusNotifierHost() || trays->hasXEmbedTray()) &&
        tryCreateStatusItem())
        return;
    QTimer::singleShot(trayWait_, this, [this] {
        if (statusItem_ || shellHasButton()) return;
        printLine(stderr, QStringLiteral("No system tray found; Vintrel runs without its icon "
                                         "until one starts. Start Vintrel again to show its "
                                         "popover."));
    });
}

void AppDelegate::xembedTrayAppeared() {
    if (statusItem_ || shellHasButton() || !services_.trays || !services_.trays->hasXEmbedTray())
        return;
    tryCreateStatusItem();
}

bool AppDelegate::shellHasButton() const {
    return services_.shellButtonShown && services_.shellButtonShown();
}

bool AppDelegate::tryCreateStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    statusItem_ = std::make_unique<QSystemTrayIcon>(statusIcon());
    statusItem_->setToolTip(QLatin1String(config::displayName));
    // Quitting goes through the orderly shutdown, which flushes the day files.
    statusMenu_ = std::make_unique<QMenu>();
    // Some trays open the menu on a single click: the popover is one item away.
    statusMenu_->addAction(QStringLiteral("显示今日统计"), this, &AppDelegate::togglePopover);
    if (!settingsFile_.isEmpty()) {
        statusMenu_->addAction(QStringLiteral("同步文件夹…"), this, &AppDelegate::chooseSyncFolder);
        QAction* stop = statusMenu_->addAction(QStringLiteral("停止同步"), this,
                                               [this] { setSyncFolder(std::nullopt); });
        connect(statusMenu_.get(), &QMenu::aboutToShow, stop,
                [this, stop] { stop->setEnabled(settings_.syncFolder.has_value()); });
        stop->setEnabled(settings_.syncFolder.has_value());
    }
    statusMenu_->addAction(QStringLiteral("退出"), qApp, &QCoreApplication::quit);
    statusItem_->setContextMenu(statusMenu_.get());
    connect(statusItem_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) togglePopover();
            });
    statusItem_->show();
    // On X11 Qt draws the icon in a widget of its own, out of our reach except
    // by its class; name it so screen readers and window lists can tell it.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys")) {
            widget->setAccessibleName(QLatin1String(config::displayName));
            widget->setWindowTitle(QLatin1String(config::displayName));
        }
    }
    return true;
}

void AppDelegate::tellWhyNothingIsRecorded(const QString& why) {
    const std::optional<QString> folder = platform::userStateFolder();
    const NoticeMemory memory(folder ? *folder + QLatin1Char('/') + QLatin1String(config::appId) +
                                           QLatin1String("/last-notice")
                                     : QString());
    if (memory.shouldTell(why, options_.autostart) && services_.notifier)
        services_.notifier->notify(QLatin1String(config::displayName), why);
    if (folder) memory.remember(why);
}

void AppDelegate::publishActions() {
    platform::AppActions* actions = services_.actions.get();
    if (!actions) return;
    actions->onActivate([this] { showPopover(); });
    // "show-popover" is the desktop entry's action; the others serve a shell's
    // own status button, which shows and hides the popover through the app.
    actions->addAction(QStringLiteral("show-popover"), [this] { showPopover(); });
    actions->addAction(QStringLiteral("toggle-popover"), [this] { togglePopover(); });
    actions->addAction(QStringLiteral("hide-popover"), [this] { popover_->dismiss(); });
    actions->addAction(QStringLiteral("quit"), [] { QCoreApplication::quit(); });
    // The pointer is on the shell's button: the content is made now rather
    // than at the click that is likely to follow, so that it opens sooner.
    actions->addAction(QStringLiteral("prepare-popover"), [this] { makePopoverContent(); });
    actions->publish();
}

void AppDelegate::togglePopover() {
    if (popover_->isVisible()) {
        popover_->hide();
    } else if (!popover_->closedJustNow()) {
        showPopover();
    }
}

void AppDelegate::makePopoverContent() {
    // Made on first use: until then the app stays as small as it can, without
    // the fonts and widgets of a view nobody has looked at. Whatever runs
    // every second pays for the process's size on some machines.
    if (popoverContent_) return;
    popoverContent_ = new StatsRoot(*model_, false, services_.urlOpener.get());
    popover_->setContent(popoverContent_);
}

void AppDelegate::showPopover() {
    makePopoverContent();
    if (popover_->kind() == Popover::Kind::Window) {
        popover_->showWindow();
        return;
    }
    QRect anchor;
    if (statusItem_ && statusItem_->isVisible()) anchor = statusItem_->geometry();
    // No tray, or one that does not say where the icon is: open at the pointer.
    if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    popover_->showAt(anchor);
}

void AppDelegate::writeFrameForScreenshot() {
    // No window yet: the popover has never been on screen.
    if (!popover_->windowHandle()) return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    const QRectF frame = toBottomLeftOrigin(popover_->frameGeometry(), primary->geometry());
    writeFrameFile(frameFilePath(), frameLine(frame));  // failures stay silent
}

void AppDelegate::renderShot(const QByteArray& path) {
    Q_ASSERT(QThread::currentThread() == qApp->thread());

    StatsRoot root(*model_, true, services_.urlOpener.get());
    const QImage image = renderShotImage(root);
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        printLine(stdout, QStringLiteral("render failed"));
        QCoreApplication::quit();
        return;
    }

    // Complete or not at all: an existing image stays as it was on failure.
    const FileResult written = writeFileAtomically(path, png, {0666, true});
    if (written) {
        printBytes(stdout, "shot written: " + path + ' ' + QByteArray::number(image.width()) + 'x' +
                               QByteArray::number(image.height()));
    } else {
        printLine(stdout, QStringLiteral("shot write failed: ") + written.reason());
    }
    QCoreApplication::quit();
}

}  // namespace vintrel
