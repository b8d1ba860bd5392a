#include "MutterIdle.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <algorithm>
#include <cmath>

namespace vintrel::platform {

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString kInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

}  // namespace

MutterIdle::MutterIdle(QDBusConnection bus, std::chrono::milliseconds threshold, Now now,
                       QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      threshold_(threshold),
      now_(std::move(now)),
      watcher_(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
    // Mutter sends WatchFired to the watch's owner only.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("WatchFired"), this,
                 SLOT(onWatchFired(uint)));
    // A new owner may take the name straight from the old one (a shell
    // started with --replace): its watches are set up anew as after a gap.
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (owner.isEmpty()) {
                    forget();
                    setAvailable(false);
                } else {
                    start();
                }
            });
    start();
}

MutterIdle::~MutterIdle() {
    for (const uint id : {idleWatch_, activeWatch_}) {
        if (id == 0) continue;
        QDBusMessage remove = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("RemoveWatch"));
        remove.setArguments({id});
        bus_.send(remove);
    }
}

double MutterIdle::secondsSinceLastInput() {
    if (!known_) return NAN;
    const double since = std::chrono::duration<double>(now_() - lastInput_).count();
    if (idle_) return since;
    // Not fired yet: below the threshold, whatever input came since.
    const double below = std::nextafter(std::chrono::duration<double>(threshold_).count(), 0.0);
    return std::min(since, below);
}

void MutterIdle::start() {
    forget();
    call(QStringLiteral("AddIdleWatch"), {qulonglong(threshold_.count())},
         [this](const QVariant& id) { idleWatch_ = id.toUInt(); });
    // Answered after the watch is in place: a crossing after this answer fires.
    measure();
}

void MutterIdle::forget() {
    ++generation_;
    idleWatch_ = activeWatch_ = 0;
    activeWatchAsked_ = false;
    known_ = idle_ = false;
}

void MutterIdle::measure() {
    call(QStringLiteral("GetIdletime"), {}, [this](const QVariant& idle) {
        if (!idle.isValid() || idleWatch_ == 0) {
            known_ = false;
            setAvailable(false);
            return;
        }
        idleFrom(std::chrono::milliseconds(idle.toULongLong()));
    });
}

void MutterIdle::watchForInput() {
    if (activeWatch_ != 0 || activeWatchAsked_) return;
    activeWatchAsked_ = true;
    call(QStringLiteral("AddUserActiveWatch"), {}, [this](const QVariant& id) {
        activeWatchAsked_ = false;
        activeWatch_ = id.toUInt();
    });
    // Mutter answers in order: input that came before the watch was added
    // shows in this answer, input after it fires the watch.
    measure();
}

void MutterIdle::onWatchFired(uint id) {
    if (id == 0) return;
    if (id == idleWatch_) {
        // Exact at the crossing; an answer of GetIdletime may already have
        // said how far past it.
        if (!idle_) idleFrom(threshold_);
    } else if (id == activeWatch_) {
        activeWatch_ = 0;  // Mutter removed it as it fired
        idleFrom(std::chrono::milliseconds(0));
    }
}

void MutterIdle::call(const QString& method, const QVariantList& arguments,
                      std::function<void(const QVariant&)> then) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, then = std::move(then), generation = generation_](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (generation != generation_) return;  // from a Mutter that is gone
                const QDBusMessage reply = w->reply();
                const bool ok =
                    reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
                then(ok ? reply.arguments().first() : QVariant());
            });
}

void MutterIdle::idleFrom(std::chrono::milliseconds idle) {
    known_ = true;
    setAvailable(true);
    idle_ = idle >= threshold_;
    lastInput_ = now_() - idle;
    if (idle_) watchForInput();
}

void MutterIdle::setAvailable(bool available) {
    if (available_ == available) return;
    available_ = available;
    emit availabilityChanged(available);
}

}  // namespace vintrel::platform
