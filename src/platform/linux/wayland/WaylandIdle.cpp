#include "WaylandIdle.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

#include <wayland-client.h>

#include <cmath>
#include <cstring>

namespace vintrel::platform {

WaylandIdle::WaylandIdle(std::string display, std::chrono::milliseconds threshold, Now now,
                         QObject* parent)
    : QObject(parent),
      timeouts_{std::chrono::seconds(1), threshold},
      now_(std::move(now)),
      estimate_({timeouts_.begin(), timeouts_.end()}, now_()),
      slots_{Slot{this, 0}, Slot{this, 1}},
      connection_(
          std::move(display),
          {.global = [this](wl_registry* registry, uint32_t name, const char* interface,
                            uint32_t version) { global(registry, name, interface, version); },
           .globalRemoved = nullptr,
           .ready = [this] { ready(); },
           .lost = [this] { drop(); }}) {}

WaylandIdle::~WaylandIdle() = default;

double WaylandIdle::secondsSinceLastInput() {
    if (!watching_) return NAN;
    return estimate_.secondsSinceLastInput(now_());
}

void WaylandIdle::global(wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
        seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!extNotifier_ && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        extNotifier_ = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (!kdeIdle_ && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        kdeIdle_ = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
}

void WaylandIdle::ready() {
    lacksProtocol_ = !seat_ || (!extNotifier_ && !kdeIdle_);
    if (lacksProtocol_) return;

    static const ext_idle_notification_v1_listener extListener = {&WaylandIdle::onExtIdled,
                                                                  &WaylandIdle::onExtResumed};
    static const org_kde_kwin_idle_timeout_listener kdeListener = {&WaylandIdle::onKdeIdle,
                                                                   &WaylandIdle::onKdeResumed};
    for (Slot& slot : slots_) {
        const auto ms = static_cast<uint32_t>(timeouts_[slot.index].count());
        if (extNotifier_) {
            slot.ext = ext_idle_notifier_v1_get_idle_notification(extNotifier_, ms, seat_);
            ext_idle_notification_v1_add_listener(slot.ext, &extListener, &slot);
        } else {
            slot.kde = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, ms);
            org_kde_kwin_idle_timeout_add_listener(slot.kde, &kdeListener, &slot);
        }
    }
    // Each notification's clock starts now; what came before is unknown and
    // counts as input now.
    estimate_.reset(now_());
    watching_ = true;
}

void WaylandIdle::drop() {
    watching_ = false;
    for (Slot& slot : slots_) {
        if (slot.ext) ext_idle_notification_v1_destroy(slot.ext);
        if (slot.kde) org_kde_kwin_idle_timeout_release(slot.kde);
        slot.ext = nullptr;
        slot.kde = nullptr;
    }
    if (extNotifier_) ext_idle_notifier_v1_destroy(extNotifier_);
    if (kdeIdle_) org_kde_kwin_idle_destroy(kdeIdle_);
    if (seat_) wl_seat_destroy(seat_);
    extNotifier_ = nullptr;
    kdeIdle_ = nullptr;
    seat_ = nullptr;
}

void WaylandIdle::onExtIdled(void* data, ext_idle_notification_v1*) {
    auto* slot = static_cast<Slot*>(data);
    slot->self->estimate_.idled(slot->index, slot->self->now_());
}

void WaylandIdle::onExtResumed(void* data, ext_idle_notification_v1*) {
    auto* slot = static_cast<Slot*>(data);
    slot->self->estimate_.resumed(slot->self->now_());
}

void WaylandIdle::onKdeIdle(void* data, org_kde_kwin_idle_timeout*) {
    onExtIdled(data, nullptr);
}

void WaylandIdle::onKdeResumed(void* data, org_kde_kwin_idle_timeout*) {
    onExtResumed(data, nullptr);
}

}  // namespace vintrel::platform
