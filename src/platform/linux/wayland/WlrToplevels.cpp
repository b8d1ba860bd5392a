#include "WlrToplevels.h"

#include "AppIdentity.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace vintrel::platform {

namespace {

// Version 3 adds only the parent event.
constexpr uint32_t kVersion = 3;

}  // namespace

WlrToplevels::WlrToplevels(std::string display, std::string selfBundle,
                           std::shared_ptr<DesktopEntries> entries, QObject* parent)
    : QObject(parent),
      selfBundle_(std::move(selfBundle)),
      entries_(std::move(entries)),
      connection_(
          std::move(display),
          {.global = [this](wl_registry* registry, uint32_t name, const char* interface,
                            uint32_t version) { global(registry, name, interface, version); },
           .globalRemoved = nullptr,
           .ready = [this] { lacksProtocol_ = manager_ == nullptr; },
           .lost = [this] { drop(); }}) {}

WlrToplevels::~WlrToplevels() = default;

const FrontmostApp* WlrToplevels::frontmostApplication() {
    return app_ ? &*app_ : nullptr;
}

void WlrToplevels::global(wl_registry* registry, uint32_t name, const char* interface,
                          uint32_t version) {
    if (manager_ || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0)
        return;
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {&WlrToplevels::onToplevel,
                                                                       &WlrToplevels::onFinished};
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kVersion)));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &listener, this);
}

void WlrToplevels::drop() {
    for (Toplevel& toplevel : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    toplevels_.clear();
    front_ = nullptr;
    app_.reset();
    if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    manager_ = nullptr;
}

void WlrToplevels::settled(Toplevel& toplevel) {
    const bool appIdChanged = toplevel.appId != toplevel.pendingAppId;
    toplevel.appId = toplevel.pendingAppId;
    toplevel.activated = toplevel.pendingActivated;
    if (toplevel.activated && (front_ != &toplevel || appIdChanged)) {
        front_ = &toplevel;
        WindowIdentity window;
        if (!toplevel.appId.empty()) window.waylandAppId = toplevel.appId;
        app_ = identifyApp(window, *entries_, static_cast<uint32_t>(getpid()), selfBundle_);
    } else if (!toplevel.activated && front_ == &toplevel) {
        front_ = nullptr;
        app_.reset();
    }
}

void WlrToplevels::closed(Toplevel& toplevel) {
    if (front_ == &toplevel) {
        front_ = nullptr;
        app_.reset();
    }
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    toplevels_.remove_if([&](const Toplevel& t) { return &t == &toplevel; });
}

void WlrToplevels::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                              zwlr_foreign_toplevel_handle_v1* handle) {
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        &WlrToplevels::onTitle,  &WlrToplevels::onAppId, &WlrToplevels::onOutput,
        &WlrToplevels::onOutput, &WlrToplevels::onState, &WlrToplevels::onDone,
        &WlrToplevels::onClosed, &WlrToplevels::onParent};
    auto* self = static_cast<WlrToplevels*>(data);
    Toplevel& toplevel = self->toplevels_.emplace_back(Toplevel{self, handle, {}, {}});
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, &toplevel);
}

void WlrToplevels::onFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    // The compositor stops sending; what we know goes stale.
    static_cast<WlrToplevels*>(data)->drop();
}

void WlrToplevels::onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<Toplevel*>(data)->pendingAppId = appId ? appId : "";
}

void WlrToplevels::onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->pendingActivated = false;
    const auto* values = static_cast<const uint32_t*>(state->data);
    for (size_t i = 0; i < state->size / sizeof(uint32_t); ++i) {
        if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            toplevel->pendingActivated = true;
    }
}

void WlrToplevels::onDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->self->settled(*toplevel);
}

void WlrToplevels::onClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->self->closed(*toplevel);
}

}  // namespace vintrel::platform
