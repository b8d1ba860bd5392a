#include "Tracker.h"

namespace vintrel {

namespace {
// Never counted: the system's login screen.
constexpr std::string_view kLoginWindow = "com.apple.loginwindow";
}  // namespace

Tracker::Tracker(std::unique_ptr<Store> store, Sources sources,
                 std::optional<std::string> selfBundle, Clock clock, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      sources_(std::move(sources)),
      selfBundle_(std::move(selfBundle)),
      clock_(std::move(clock)) {}

void Tracker::start() {
    // Children of this object: they stop when the tracker goes, never keep it alive.
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        tick();
        emit sampled();
    });
    timer_->start();

    flushTimer_ = new QTimer(this);
    flushTimer_->setTimerType(Qt::PreciseTimer);
    flushTimer_->setInterval(kFlushMs);
    connect(flushTimer_, &QTimer::timeout, this, [this] { store_->flush(); });
    flushTimer_->start();
}

void Tracker::stopTimers() {
    if (timer_) timer_->stop();
    if (flushTimer_) flushTimer_->stop();
}

void Tracker::tick() {
    if (isPaused_) return;
    if (!sources_.idle || !sources_.frontmost) return;

    // `!(x < t)` also stops on NaN.
    if (!(sources_.idle->secondsSinceLastInput() < kIdleThreshold)) return;

    const platform::FrontmostApp* app = sources_.frontmost->frontmostApplication();
    if (!app || !app->bundle) return;
    const std::string& bundle = *app->bundle;
    if (selfBundle_ && *selfBundle_ == bundle) return;
    // A locked screen is the login window whatever was in front before.
    if (bundle == kLoginWindow || (sources_.lock && sources_.lock->isSessionLocked())) return;

    const std::string& name = app->name ? *app->name : bundle;
    // The store's zone, so that the hour and the day key agree.
    const int hour = store_->dayFormatter().hour(clock_());
    store_->add(bundle, name, 1, hour);
}

std::optional<QIcon> Tracker::icon(std::string_view bundle) {
    if (const auto it = icons_.find(bundle); it != icons_.end()) return it->second;
    if (!sources_.icons) return std::nullopt;
    std::optional<QIcon> found = sources_.icons->iconForApp(bundle);
    if (found) icons_.emplace(bundle, *found);
    return found;
}

}  // namespace vintrel
