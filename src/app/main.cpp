#include "AppDelegate.h"
#include "Arguments.h"
#include "DisplayCheck.h"
#include "SyncFolderCommand.h"
#include "TerminationSignals.h"
#include "vintrel_config.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

QtMessageHandler qtMessages = nullptr;

// Offscreen (a headless shot) has no window manager to raise or grab windows
// with, and says so on every popover; those lines are expected there.
void quietOffscreenWarnings(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    qtMessages(type, context, message);
}

QByteArray programName = "vintrel";

void printError(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", programName.constData(), message.toLocal8Bit().constData());
    std::fflush(stderr);
}

// What is left to Qt (a Wayland session, a platform the user named) may still
// fail: Qt then aborts with advice about reinstalling. One line and status 1
// instead.
void exitOnPlatformFailure(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type != QtFatalMsg) return qtMessages(type, context, message);
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    printError(QStringLiteral("cannot open a display (DISPLAY \"%1\", WAYLAND_DISPLAY \"%2\"%3)")
                   .arg(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                        platform.isEmpty()
                            ? QString()
                            : QStringLiteral(", QT_QPA_PLATFORM \"%1\"").arg(platform)));
    std::_Exit(1);
}

// The delegate whose store is flushed when the display connection dies, and
// so Qt ends the process itself, while exec() runs; once exec() returned, the
// orderly quit has flushed and nothing is left to do.
//
// Qt ends the process with exit() when the X server goes away (exec() never
// returns): the flush then runs from an exit handler. Qt's Wayland plugin
// ends it with _exit(), which runs none, when the compositor goes away; it says
// so just before, usually from its event thread, possibly while the main
// thread has already left exec() and tears the application down (a logout
// ends the app and the compositor together). That thread then has the main
// thread flush, where the store lives, and waits for it a little; the lock
// keeps it from reaching the application while it is being destroyed.
class LastFlush {
  public:
    void arm(vintrel::AppDelegate* delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
    }
    // On the main thread, once exec() returned.
    void disarm() {
        std::lock_guard lock(mutex_);
        delegate_ = nullptr;
        changed_.notify_all();
    }
    // On the main thread.
    void flushHere() {
        vintrel::AppDelegate* delegate;
        {
            std::lock_guard lock(mutex_);
            delegate = delegate_;
        }
        if (delegate) delegate->applicationWillTerminate();
    }
    // From another thread: returns once the main thread flushed, left exec()
    // (having flushed on its way out), or after `timeout`.
    void flushFromElsewhere(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!delegate_) return;
        const uint64_t ticket = ++asked_;
        QMetaObject::invokeMethod(
            delegate_,
            [this, ticket] {
                flushHere();
                std::lock_guard lock(mutex_);
                flushed_ = std::max(flushed_, ticket);
                changed_.notify_all();
            },
            Qt::QueuedConnection);
        changed_.wait_for(lock, timeout, [&] { return !delegate_ || flushed_ >= ticket; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    vintrel::AppDelegate* delegate_ = nullptr;
    uint64_t asked_ = 0;
    uint64_t flushed_ = 0;
};

LastFlush lastFlush;
Qt::HANDLE mainThread = nullptr;

void flushAtExit() {
    if (QThread::currentThreadId() == mainThread) lastFlush.flushHere();
}

constexpr std::chrono::milliseconds kFlushBeforeExit{2000};

void flushBeforeWaylandExit(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The Wayland connection"))) {
        if (QThread::currentThreadId() == mainThread)
            lastFlush.flushHere();
        else
            lastFlush.flushFromElsewhere(kFlushBeforeExit);
        qtMessages(type, context, message);
        // Qt ends the process right after this message, with status 1 up to
        // 6.7 and 255 from 6.8 on; end it here, the same on every version.
        std::_Exit(1);
    }
    qtMessages(type, context, message);
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace vintrel;

    // Read the switches from the untouched list: QApplication would remove the
    // arguments it recognises.
    // Kept as bytes: a path need not be valid UTF-8.
    QByteArrayList arguments;
    for (int i = 0; i < argc; ++i) arguments << QByteArray(argv[i]);
    const LaunchOptions options = parseArguments(arguments);
    if (const QString name = QFileInfo(arguments.value(0)).fileName(); !name.isEmpty())
        programName = QFile::encodeName(name);
    if (options.help) {
        const QString text = usageText(QFileInfo(QFile::decodeName(arguments.value(0))).fileName());
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", "vintrel", config::version);
        return 0;
    }
    if (options.syncFolderMissing) {
        printError(QStringLiteral("--sync-folder needs a folder, or '' to turn it off"));
        return 2;
    }
    if (options.syncFolder) {
        // No display needed: the settings file and the running instance's socket.
        int qtArgc = 1;
        QCoreApplication core(qtArgc, argv);
        return runSyncFolderCommand(*options.syncFolder, programName);
    }

    // Qt would abort when it cannot reach the display; ask first. A shot needs
    // no screen: without one it renders offscreen.
    const QByteArray qpa = qgetenv("QT_QPA_PLATFORM");
    std::optional<platform::DisplayCheck> displayCheck;
    if (qpa.isEmpty() || qpa == "xcb") {
        if (const std::optional<QString>& problem = displayCheck.emplace().problem()) {
            if (!options.shotPath || !qpa.isEmpty()) {
                printError(*problem);
                return 1;
            }
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }

    // Qt sees only the program name, so no switch of ours is taken as one of its own.
    int qtArgc = 1;
    qtMessages = qInstallMessageHandler(exitOnPlatformFailure);
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(qtMessages);
    displayCheck.reset();  // Qt holds its own connection now
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        qtMessages = qInstallMessageHandler(quietOffscreenWarnings);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qtMessages = qInstallMessageHandler(flushBeforeWaylandExit);
    // The application name titles the tray item and is the class part of our
    // windows' WM_CLASS (the desktop entry's StartupWMClass); the desktop file
    // name is what Wayland and the desktops match the app by.
    QApplication::setApplicationName(QLatin1String(config::displayName));
    QApplication::setApplicationDisplayName(QLatin1String(config::displayName));
    QGuiApplication::setDesktopFileName(QLatin1String(config::appId));
    // An accessory: no main window, and closing the popover must not quit.
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate(options);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app,
                     &QCoreApplication::quit);

    if (!delegate.applicationDidFinishLaunching()) return 0;
    mainThread = QThread::currentThreadId();
    lastFlush.arm(&delegate);
    std::atexit(flushAtExit);
    const int status = app.exec();
    lastFlush.disarm();
    return status;
}
