#pragma once

#include "ActivitySource.h"
#include "DesktopEntries.h"
#include "WaylandConnection.h"

#include <list>
#include <memory>
#include <optional>
#include <string>

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct wl_array;
struct wl_output;

namespace vintrel::platform {

// The application in front on a wlroots compositor (Hyprland, river, labwc,
// Wayfire, sway), from zwlr_foreign_toplevel_manager_v1 on a connection of
// its own: the toplevel whose state holds "activated", by its app_id.
// Answers from memory. The protocol names no pid, so only the app_id tells
// a window of ours.
class WlrToplevels final : public QObject, public FrontmostAppSource {
    Q_OBJECT
  public:
    // `display` as in $WAYLAND_DISPLAY; empty means $WAYLAND_DISPLAY itself.
    WlrToplevels(std::string display, std::string selfBundle,
                 std::shared_ptr<DesktopEntries> entries, QObject* parent = nullptr);
    ~WlrToplevels() override;

    const FrontmostApp* frontmostApplication() override;

    bool isConnected() const { return connection_.isConnected(); }
    // The compositor offers no such protocol.
    bool lacksProtocol() const { return lacksProtocol_; }

  private:
    struct Toplevel {
        WlrToplevels* self;
        zwlr_foreign_toplevel_handle_v1* handle;
        std::string appId, pendingAppId;
        bool activated = false, pendingActivated = false;
    };

    void global(struct wl_registry* registry, uint32_t name, const char* interface,
                uint32_t version);
    void drop();
    void settled(Toplevel& toplevel);
    void closed(Toplevel& toplevel);

    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                           zwlr_foreign_toplevel_handle_v1* handle);
    static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1*);
    static void onTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    static void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId);
    static void onOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state);
    static void onDone(void* data, zwlr_foreign_toplevel_handle_v1*);
    static void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*);
    static void onParent(void*, zwlr_foreign_toplevel_handle_v1*,
                         zwlr_foreign_toplevel_handle_v1*) {}

    std::string selfBundle_;
    std::shared_ptr<DesktopEntries> entries_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::list<Toplevel> toplevels_;  // stable addresses: each is its handle's user data
    const Toplevel* front_ = nullptr;
    std::optional<FrontmostApp> app_;
    bool lacksProtocol_ = false;

    // Last: it goes first, while the proxies above can still be dropped.
    WaylandConnection connection_;
};

}  // namespace vintrel::platform
