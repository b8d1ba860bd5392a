#include "WaylandConnection.h"

#include <wayland-client.h>

#include <cerrno>

namespace vintrel::platform {

WaylandConnection::WaylandConnection(std::string display, Handlers handlers,
                                     std::chrono::milliseconds retry, QObject* parent)
    : QObject(parent), name_(std::move(display)), handlers_(std::move(handlers)) {
    retry_.setInterval(retry);
    QObject::connect(&retry_, &QTimer::timeout, this, [this] {
        if (connect()) retry_.stop();
    });
    if (!connect()) retry_.start();
}

WaylandConnection::~WaylandConnection() {
    disconnect();
}

bool WaylandConnection::connect() {
    display_ = wl_display_connect(name_.empty() ? nullptr : name_.c_str());
    if (!display_) return false;

    static const wl_registry_listener registryListener = {&WaylandConnection::onGlobal,
                                                          &WaylandConnection::onGlobalRemove};
    static const wl_callback_listener syncListener = {&WaylandConnection::onSyncDone};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, this);
    sync_ = wl_display_sync(display_);
    wl_callback_add_listener(sync_, &syncListener, this);

    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    flush();
    return display_ != nullptr;
}

void WaylandConnection::disconnect() {
    if (!display_) return;
    // Perhaps called from its own signal: it goes once that returned.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    if (handlers_.lost) handlers_.lost();
    if (sync_) wl_callback_destroy(sync_);
    sync_ = nullptr;
    wl_registry_destroy(registry_);
    registry_ = nullptr;
    wl_display_disconnect(display_);
    display_ = nullptr;
}

void WaylandConnection::fail() {
    disconnect();
    retry_.start();
}

void WaylandConnection::flush() {
    if (!display_) return;
    // EAGAIN only means the socket is full for now; the rest goes out with
    // the next flush.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) fail();
}

void WaylandConnection::readEvents() {
    if (wl_display_prepare_read(display_) == 0) {
        if (wl_display_read_events(display_) < 0) return fail();
    }
    if (wl_display_dispatch_pending(display_) < 0) return fail();
    // A peer that hung up leaves the socket readable with nothing to read.
    if (wl_display_get_error(display_)) return fail();
    flush();
}

void WaylandConnection::onGlobal(void* data, wl_registry* registry, uint32_t name,
                                 const char* interface, uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    if (self->handlers_.global) self->handlers_.global(registry, name, interface, version);
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    if (self->handlers_.globalRemoved) self->handlers_.globalRemoved(name);
}

void WaylandConnection::onSyncDone(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<WaylandConnection*>(data);
    wl_callback_destroy(callback);
    self->sync_ = nullptr;
    if (self->handlers_.ready) self->handlers_.ready();
}

}  // namespace vintrel::platform
