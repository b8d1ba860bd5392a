#pragma once

#include "ActivitySource.h"
#include "IdleEstimate.h"
#include "WaylandConnection.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace vintrel::platform {

// Seconds since the last input on a Wayland compositor, from idle
// notifications (ext_idle_notifier_v1, else org_kde_kwin_idle) on a
// connection of its own. Answers from memory; unknown (NaN) while the
// compositor is away or offers neither protocol.
//
// Two notifications: one at `threshold` and one at a second. The one at the
// threshold makes "idle for less than the threshold" exact to the millisecond
// however late the other's events come; the one at a second gives the figure
// below it.
class WaylandIdle final : public QObject, public IdleTimeSource {
    Q_OBJECT
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // `display` as in $WAYLAND_DISPLAY; empty means $WAYLAND_DISPLAY itself.
    explicit WaylandIdle(std::string display,
                         std::chrono::milliseconds threshold = std::chrono::seconds(300),
                         Now now = std::chrono::steady_clock::now, QObject* parent = nullptr);
    ~WaylandIdle() override;

    double secondsSinceLastInput() override;

    // Whether the notifications are in place.
    bool isWatching() const { return watching_; }
    // The compositor offers neither idle protocol.
    bool lacksProtocol() const { return lacksProtocol_; }

  private:
    struct Slot {
        WaylandIdle* self;
        size_t index;
        ext_idle_notification_v1* ext = nullptr;
        org_kde_kwin_idle_timeout* kde = nullptr;
    };

    void global(struct wl_registry* registry, uint32_t name, const char* interface,
                uint32_t version);
    void ready();
    void drop();

    static void onExtIdled(void* data, ext_idle_notification_v1*);
    static void onExtResumed(void* data, ext_idle_notification_v1*);
    static void onKdeIdle(void* data, org_kde_kwin_idle_timeout*);
    static void onKdeResumed(void* data, org_kde_kwin_idle_timeout*);

    std::array<std::chrono::milliseconds, 2> timeouts_;
    Now now_;
    IdleEstimate estimate_;
    bool watching_ = false;
    bool lacksProtocol_ = false;

    wl_seat* seat_ = nullptr;
    ext_idle_notifier_v1* extNotifier_ = nullptr;
    org_kde_kwin_idle* kdeIdle_ = nullptr;
    std::array<Slot, 2> slots_;

    // Last: it goes first, while the proxies above can still be dropped.
    WaylandConnection connection_;
};

}  // namespace vintrel::platform
