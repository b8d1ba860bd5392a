#pragma once

#include "ActivitySource.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QDBusMessage;

namespace vintrel::platform {

// Seconds since the last input on GNOME, kept from Mutter's IdleMonitor
// watches; the questions are answered from memory and ask Mutter nothing.
//
// An idle watch fires when the idle time reaches the threshold; while idle, a
// user-active watch (Mutter drops it once fired) reports the next input. One
// GetIdletime at start, whenever Mutter (re)appears on the bus and after each
// user-active watch is added, so that input in between is not missed.
//
// Exact from the threshold on; below it, the time since the last input this
// source saw, held under the threshold. Unknown (NaN) until Mutter first
// answers and while it is gone.
class MutterIdle final : public QObject, public IdleTimeSource {
    Q_OBJECT
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    MutterIdle(QDBusConnection bus, std::chrono::milliseconds threshold,
               Now now = std::chrono::steady_clock::now, QObject* parent = nullptr);
    // Removes its watches: the connection may outlive this source.
    ~MutterIdle() override;

    double secondsSinceLastInput() override;

  signals:
    // False when Mutter cannot be asked (gone from the bus, or it refused the
    // watches): idle time is unknown and nothing counts until it is true
    // again. Emitted on changes only, first when Mutter answers or fails to.
    void availabilityChanged(bool available);

  private slots:
    void onWatchFired(uint id);

  private:
    void start();
    void forget();
    void measure();
    void watchForInput();
    // Sends `method` with `arguments`; `then` gets the reply's first argument.
    void call(const QString& method, const QVariantList& arguments,
              std::function<void(const QVariant&)> then);
    void idleFrom(std::chrono::milliseconds idle);
    void setAvailable(bool available);

    QDBusConnection bus_;
    std::chrono::milliseconds threshold_;
    Now now_;
    QDBusServiceWatcher watcher_;
    // Bumped when Mutter goes or comes: replies to an older one are dropped.
    unsigned generation_ = 0;

    uint idleWatch_ = 0;
    uint activeWatch_ = 0;
    bool activeWatchAsked_ = false;
    bool known_ = false;
    std::optional<bool> available_;  // as last announced
    bool idle_ = false;              // at or past the threshold
    std::chrono::steady_clock::time_point lastInput_{};
};

}  // namespace vintrel::platform
