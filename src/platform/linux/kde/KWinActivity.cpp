/*
 * Learns the active window from KWin by having it run a script that calls back over D-Bus. The
 * constructor exports this object and writes the script to a temporary file; load() then finds
 * KWin's bus name, removes an older copy of the script, loads this one and starts it, each step
 * sent from the reply to the one before. Activated() takes reports from that KWin alone and turns
 * them into app_, with settle_ delaying the effect of an empty report. When KWin leaves the bus
 * the state is cleared, and its return runs load() again.
 */
#include "KWinActivity.h"

#include "AppIdentity.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

namespace vintrel::platform {

namespace {

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScriptingPath = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");

// KWin 6 renamed clientActivated / activeClient / clientAdded to
// windowActivated / activeWindow / windowAdded; the script takes whichever
// this KWin has. A null window reports all-empty fields.
//
// The popover, a window of ours with its title, is placed as it appears, in
// the same turn of KWin's loop, so that its first frame is in place: at the
// pointer (the user has just clicked the tray icon), against the edge of the
// pointer's output where the panel is (the side where the work area leaves the
// widest gap), inside the work area; and kept out of the taskbar, the task
// switcher and the pager, above other windows.
constexpr const char* kScript = R"js((function () {
    var service = "%1", path = "%2", iface = "%3";
    var popoverPid = %4, popoverTitle = %5[0];
    function text(v) { return v === undefined || v === null ? "" : String(v); }
    function report(w) {
        if (w)
            callDBus(service, path, iface, "Activated", text(w.resourceClass),
                     text(w.resourceName), text(w.desktopFileName), text(w.pid));
        else
            callDBus(service, path, iface, "Activated", "", "", "", "");
    }
    function option(name, value) {
        return typeof KWin !== "undefined" && KWin[name] !== undefined ? KWin[name] : value;
    }
    function place(w) {
        if (!w || popoverTitle === "" || w.pid !== popoverPid || w.caption !== popoverTitle)
            return;
        w.skipTaskbar = true;
        w.skipSwitcher = true;
        w.skipPager = true;
        w.keepAbove = true;
        var p = workspace.cursorPos, g = w.frameGeometry;
        var width = g.width, height = g.height;
        // Onto the pointer's output first: the areas are asked for the window's.
        w.frameGeometry = {x: Math.round(p.x - width / 2), y: Math.round(p.y - height / 2),
                           width: width, height: height};
        var screen = workspace.clientArea(option("ScreenArea", 7), w);
        var work = workspace.clientArea(option("MaximizeArea", 2), w);
        var top = work.y - screen.y, left = work.x - screen.x;
        var bottom = screen.y + screen.height - work.y - work.height;
        var right = screen.x + screen.width - work.x - work.width;
        var widest = Math.max(top, bottom, left, right);
        var x = p.x - width / 2, y;
        if (widest <= 0)  // no panel: from the pointer's row down, or up to it
            y = p.y < work.y + work.height / 2 ? p.y : p.y + 1 - height;
        else if (top === widest)
            y = work.y;
        else if (bottom === widest)
            y = work.y + work.height - height;
        else {
            y = p.y - height / 2;
            x = left === widest ? work.x : work.x + work.width - width;
        }
        x = Math.max(work.x, Math.min(x, work.x + work.width - width));
        y = Math.max(work.y, Math.min(y, work.y + work.height - height));
        w.frameGeometry = {x: Math.round(x), y: Math.round(y), width: width, height: height};
    }
    if (workspace.windowActivated) {
        workspace.windowAdded.connect(place);
        workspace.windowActivated.connect(report);
        report(workspace.activeWindow);
    } else {
        workspace.clientAdded.connect(place);
        workspace.clientActivated.connect(report);
        report(workspace.activeClient);
    }
})();
)js";

}  // namespace

// The order matters: the object is exported and the script is on disk before load() runs, because
// the script reports the active window as soon as it starts and needs a receiver by then.
KWinActivity::KWinActivity(QDBusConnection bus, std::string selfBundle,
                           std::shared_ptr<DesktopEntries> entries,
                           std::chrono::milliseconds settle, const QString& popoverTitle,
                           QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      selfBundle_(std::move(selfBundle)),
      entries_(std::move(entries)),
      script_(QDir::tempPath() + QStringLiteral("/vintrel-kwin-XXXXXX.js")),
      watcher_(
          kKWinService, bus_,
          QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration) {
    settle_.setSingleShot(true);
    settle_.setInterval(settle);
    // Runs only when no window was reported during the whole interval; until then
    // frontmostApplication() keeps answering with the previous application.
    connect(&settle_, &QTimer::timeout, this, [this] { app_.reset(); });

    // Exports just the slots marked Q_SCRIPTABLE, here Activated(), under the interface name given
    // in Q_CLASSINFO.
    bus_.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportScriptableSlots);
    // The file stays open as a member, so it still exists when load() has to hand its name to a
    // restarted KWin. If it cannot be opened, load() returns at once and no script is ever loaded.
    if (script_.open()) {
        // The title as a JSON string: quoted and escaped for the script.
        const QByteArray title =
            QJsonDocument(QJsonArray{popoverTitle}).toJson(QJsonDocument::Compact);
        // One arg() call with five values fills %1 to %5 in a single pass, so a title that itself
        // contains "%1" is left as it is. The title travels as a one-element array, which the
        // script opens with [0]: Say "hi" becomes ["Say \"hi\""]. The bus name is this
        // connection's unique one, so the reports come to this process.
        script_.write(QString::fromLatin1(kScript)
                          .arg(bus_.baseService(), QLatin1String(kObjectPath),
                               QLatin1String(kInterface), QString::number(getpid()),
                               QString::fromUtf8(title))
                          .toUtf8());
        // KWin reads the file by its name, so the buffered text has to be written out before
        // loadScript is sent.
        script_.flush();
    }

    connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, &KWinActivity::load);
    // The script went with KWin, so loaded_ is cleared to keep unload() from calling a service
    // that is gone. Clearing the owner makes Activated() drop whatever still arrives until load()
    // has found the new one.
    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        loaded_ = false;
        reported_ = false;
        kwinOwner_.clear();
        settle_.stop();
        app_.reset();
    });
    // Unloads while the application object still exists; the destructor's own unload() then finds
    // loaded_ false and does nothing.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &KWinActivity::unload);
    load();
}

KWinActivity::~KWinActivity() {
    unload();
    bus_.unregisterObject(QLatin1String(kObjectPath));
}

// The same name must be used for loading and unloading, as it is KWin's only handle on the script
// here. It depends on the bundle id alone, so a script left by an earlier run is found too:
// "org.example.app" gives "org.example.app.activation".
QString KWinActivity::pluginName() const {
    return QString::fromStdString(selfBundle_) + QStringLiteral(".activation");
}

// Sends without waiting. `then` gets the reply even when it is an error, so a caller that cares
// must check its type. The watcher is a child of this object: if the object is destroyed first,
// `then` is not called.
void KWinActivity::callKWin(const QString& method, const QVariantList& args,
                            std::function<void(const QDBusMessage&)> then) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kKWinService, kScriptingPath, kScriptingInterface, method);
    call.setArguments(args);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [then = std::move(then)](QDBusPendingCallWatcher* watcher) {
                // Deletion is deferred because this runs inside the watcher's own signal; the
                // reply can still be read on the next line.
                watcher->deleteLater();
                then(watcher->reply());
            });
}

// Called at construction and each time KWin's name is registered. Nothing here blocks, and a
// failed step ends the chain with loaded_ still false, except for the unloading, whose outcome is
// ignored.
void KWinActivity::load() {
    if (!script_.isOpen()) return;
    // Who KWin is on the bus, so that reports from anyone else are ignored.
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    owner.setArguments({kKWinService});
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(owner), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                    return;  // not there (yet): the watcher calls again when it comes
                // This is the unique name, of the form ":1.42", which is also what
                // message().service() holds for an incoming call. Comparing with "org.kde.KWin"
                // there would never match.
                kwinOwner_ = reply.arguments().first().toString();
                // One left behind by an instance that did not quit cleanly
                // would report too.
                callKWin(QStringLiteral("unloadScript"), {pluginName()}, [this](const auto&) {
                    // Sent only after the reply to unloadScript, so that the old script's name is
                    // free again before it is reused.
                    callKWin(QStringLiteral("loadScript"), {script_.fileName(), pluginName()},
                             [this](const QDBusMessage& loaded) {
                                 if (loaded.type() != QDBusMessage::ReplyMessage) return;
                                 // Set before the start request, so that unload() removes the
                                 // script even if it never gets to run.
                                 loaded_ = true;
                                 callKWin(QStringLiteral("start"), {}, [](const auto&) {});
                             });
                });
            });
}

// Clearing loaded_ first makes a second call do nothing, which matters because quitting and the
// destructor both come here.
void KWinActivity::unload() {
    if (!loaded_) return;
    loaded_ = false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kKWinService, kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"));
    call.setArguments({pluginName()});
    // Waits for the reply, since at quit the event loop may not run again to deliver one. A KWin
    // that does not answer holds this up for one second at most.
    bus_.call(call, QDBus::Block, 1000);
}

void KWinActivity::Activated(const QString& resourceClass, const QString& resourceName,
                             const QString& desktopFileName, const QString& pid) {
    // message() is only meaningful while a D-Bus call is being handled, so this slot is not for
    // calling from C++. The empty check covers the time before load() has learned the owner.
    if (kwinOwner_.isEmpty() || message().service() != kwinOwner_) return;
    reported_ = true;
    if (resourceClass.isEmpty() && resourceName.isEmpty() && desktopFileName.isEmpty()) {
        // A timer already running is not restarted, so repeated empty reports cannot put off the
        // end: with 150 ms, reports at 0 and 100 still clear app_ at 150.
        if (!settle_.isActive()) settle_.start();
        return;
    }
    // A window came in time, so the empty report before it is forgotten and app_ goes straight
    // from one application to the next.
    settle_.stop();
    WindowIdentity window;
    if (!desktopFileName.isEmpty()) window.kdeDesktopFile = desktopFileName.toStdString();
    window.wmClass = resourceClass.toStdString();
    window.wmInstance = resourceName.toStdString();
    // The script sends "" when a window has no pid. That and other text that is not a number leave
    // ok false, and 0 is refused as well, so window.pid then stays unset.
    bool ok = false;
    const uint pidValue = pid.toUInt(&ok);
    if (ok && pidValue > 0) window.pid = pidValue;
    // frontmostApplication() hands out a pointer into app_. Callers must not keep it across a
    // return to the event loop, where this slot or settle_ may change or clear the value.
    app_ = identifyApp(window, *entries_, static_cast<uint32_t>(getpid()), selfBundle_);
}

}  // namespace vintrel::platform
