#pragma once

#include "ActivitySource.h"
#include "AppIconSource.h"
#include "LockStateSource.h"
#include "Store.h"

#include <QIcon>
#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vintrel {

// Decides once a second whether that second counts and credits it to the
// application in front; flushes the store every minute; caches app icons.
class Tracker : public QObject {
    Q_OBJECT
  public:
    struct Sources {
        std::shared_ptr<platform::IdleTimeSource> idle;           // may be null: nothing counts
        std::shared_ptr<platform::FrontmostAppSource> frontmost;  // may be null: nothing counts
        std::shared_ptr<platform::AppIconSource> icons;           // may be null: no icons
        // May be null, or left out: never locked.
        std::shared_ptr<platform::LockStateSource> lock{};
    };

    static constexpr double kIdleThreshold = 300.0;
    static constexpr int kTickMs = 1000;
    static constexpr int kFlushMs = 60'000;

    Tracker(std::unique_ptr<Store> store, Sources sources, std::optional<std::string> selfBundle,
            Clock clock = systemClock(), QObject* parent = nullptr);

    // Starts the 1-second sampling and the 60-second flush timers.
    void start();
    // Stops both timers (shutdown, before the last flush).
    void stopTimers();

    // One sampling step; the sampling timer runs it.
    void tick();

    bool isPaused() const { return isPaused_; }
    void setPaused(bool paused) { isPaused_ = paused; }

    Store& store() { return *store_; }
    const std::optional<std::string>& selfBundle() const { return selfBundle_; }

    // The application's icon; found icons are kept for the life of the process,
    // a miss asks the platform again next time.
    std::optional<QIcon> icon(std::string_view bundle);
    size_t cachedIconCount() const { return icons_.size(); }

    QTimer* timer() const { return timer_; }
    QTimer* flushTimer() const { return flushTimer_; }

  signals:
    // After every step of the sampling timer, whether the second counted or
    // not: readers of the store follow it rather than wake on their own.
    void sampled();

  private:
    std::unique_ptr<Store> store_;
    Sources sources_;
    std::optional<std::string> selfBundle_;
    Clock clock_;
    bool isPaused_ = false;
    QTimer* timer_ = nullptr;       // owned by this QObject
    QTimer* flushTimer_ = nullptr;  // owned by this QObject
    std::map<std::string, QIcon, std::less<>> icons_;
};

}  // namespace vintrel
