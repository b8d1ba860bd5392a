#include "AppDelegate.h"

#include "Appearance.h"
#include "DemoData.h"
#include "FrameFile.h"
#include "Popover.h"
#include "ShotImage.h"
#include "SingleInstance.h"
#include "StatsModel.h"
#include "StatsRoot.h"
#include "StatusIcon.h"
#include "Store.h"
#include "Tracker.h"
#include "vintrel_config.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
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
// A desktop may start its panel after its autostart programs.
constexpr int kTrayWaitMs = 60'000;

void printLine(FILE* stream, const QString& line) {
    std::fputs(QFile::encodeName(line + QLatin1Char('\n')).constData(), stream);
    std::fflush(stream);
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

AppDelegate::AppDelegate(LaunchOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), popover_(std::make_unique<Popover>()) {}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunching() {
    // 1. The arguments were read before the application object existed.
    const bool demo = options_.demo;

    // Two processes must never write the same day files; demo runs write none.
    if (!demo && !claimDataFolder()) {
        if (!options_.shotPath) {
            if (!instance_->askPrimaryToShow()) {
                printLine(stderr, QStringLiteral("Vintrel is already running."));
            }
            return false;
        }
        readOnly_ = true;  // a shot of the data the running instance keeps
    }

    // 2.-3. The store, filled with the demonstration day in demo mode.
    auto store = std::make_unique<Store>(!demo);
    if (demo) seedDemo(*store);

    services_ = platform::createServices(config::appId);
    // A shot quits after a second: that nothing would be recorded is no news then.
    if (!services_.unavailableReason.isEmpty() && !options_.shotPath)
        printLine(stderr, services_.unavailableReason);
    if (!services_.loginItem) services_.loginItem = std::make_unique<NoLoginItem>();
    appearance_ = std::make_unique<Appearance>(services_.colorScheme.get());

    // 4.-6. Tracker, model (first refresh happens here), then sampling starts.
    tracker_ = std::make_unique<Tracker>(
        std::move(store),
        Tracker::Sources{services_.idle, services_.frontmost, services_.icons, services_.lock},
        std::string(config::appId));
    model_ = std::make_unique<StatsModel>(*tracker_, *services_.loginItem, *services_.urlOpener);
    if (!readOnly_) tracker_->start();

    // 7.-8. Tray icon and popover.
    createStatusItem();
    popover_->setContent(new StatsRoot(*model_, false, services_.urlOpener.get()));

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

bool AppDelegate::claimDataFolder() {
    const std::optional<QString> dir = Store::defaultDir();
    if (!dir) return true;  // nowhere to write: the store keeps everything in memory
    QDir().mkpath(*dir);
    instance_ = std::make_unique<SingleInstance>(*dir + QLatin1String("/instance.lock"),
                                                 SingleInstance::defaultServerName());
    if (!instance_->becomePrimary()) return false;
    connect(instance_.get(), &SingleInstance::showRequested, this, &AppDelegate::showPopover);
    return true;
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
    // an XEmbed tray that runs already, or one found after a minute of waiting
    // for a host, as a panel started after us at login brings its host late.
    platform::TrayHosts* trays = services_.trays.get();
    if (trays) {
        trays->onStatusNotifierHost([this] {
            if (!statusItem_) tryCreateStatusItem();
        });
    }
    if ((!trays || trays->hasStatusNotifierHost() || trays->hasXEmbedTray()) &&
        tryCreateStatusItem())
        return;
    QTimer::singleShot(kTrayWaitMs, this, [this, trays] {
        if (statusItem_) return;
        // Without a tray Qt is not asked, so a host that comes later still works.
        if ((!trays || trays->hasXEmbedTray()) && tryCreateStatusItem()) return;
        printLine(stderr, QStringLiteral("No system tray found; Vintrel runs without its icon. "
                                         "Start Vintrel again to show its popover."));
    });
}

bool AppDelegate::tryCreateStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    statusItem_ = std::make_unique<QSystemTrayIcon>(statusIcon());
    statusItem_->setToolTip(QLatin1String(config::displayName));
    // Quitting goes through the orderly shutdown, which flushes the day files.
    statusMenu_ = std::make_unique<QMenu>();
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

void AppDelegate::togglePopover() {
    if (popover_->isVisible()) {
        popover_->hide();
    } else if (!popover_->closedJustNow()) {
        showPopover();
    }
}

void AppDelegate::showPopover() {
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
    writeFileAtomically(frameFilePath(), frameLine(frame));  // failures stay silent
}

void AppDelegate::renderShot(const QString& path) {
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

    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(png) == png.size() &&
        file.flush()) {
        printLine(stdout, QStringLiteral("shot written: %1 %2x%3")
                              .arg(path)
                              .arg(image.width())
                              .arg(image.height()));
    } else {
        printLine(stdout, QStringLiteral("shot write failed: ") + file.errorString());
    }
    QCoreApplication::quit();
}

}  // namespace vintrel
