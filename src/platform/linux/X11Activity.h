#pragma once

#include "ActivitySource.h"
#include "AppIdentity.h"
#include "DesktopEntries.h"

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vintrel::platform {

// The frontmost application and the idle time of an X11 session, over a
// connection of its own.
//
// A sampling step is secondsSinceLastInput() then frontmostApplication(). The
// first sends the idle query and the _NET_ACTIVE_WINDOW request together and
// waits only for the idle answer; the second takes the active window's answer,
// and looks at the window's properties only when the active window changed.
// So a step with the same window in front waits for the server once.
//
// When the server is missing or goes away, both answer "unknown" and the
// connection is tried again at most every few seconds.
class X11Activity final : public FrontmostAppSource, public IdleTimeSource {
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kReconnectInterval{5};

    // `display` as in $DISPLAY; empty means $DISPLAY itself.
    X11Activity(std::string display, std::string selfBundle,
                std::shared_ptr<DesktopEntries> entries, Now now = std::chrono::steady_clock::now);
    ~X11Activity() override;
    X11Activity(const X11Activity&) = delete;
    X11Activity& operator=(const X11Activity&) = delete;

    double secondsSinceLastInput() override;
    const FrontmostApp* frontmostApplication() override;

    bool isConnected() const { return conn_ != nullptr; }

  private:
    struct Atoms {
        xcb_atom_t netActiveWindow, netWmPid, gtkApplicationId, kdeDesktopFile, wmClientLeader;
    };

    bool ensureConnected();
    bool connect();
    void disconnect();
    void requestActiveWindow();
    // The active window, XCB_WINDOW_NONE when there is none; nothing on connection loss.
    std::optional<xcb_window_t> takeActiveWindow();
    // Nothing when the window is gone or the connection broke.
    std::optional<FrontmostApp> resolve(xcb_window_t window);
    void dropQueuedEvents();

    std::string display_;
    std::string selfBundle_;
    std::shared_ptr<DesktopEntries> entries_;
    Now now_;

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    Atoms atoms_{};
    bool hasScreenSaver_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastAttempt_;

    std::optional<xcb_get_property_cookie_t> pendingActive_;

    // The last active window and what it resolved to.
    std::optional<xcb_window_t> lastWindow_;
    std::optional<FrontmostApp> lastApp_;
};

}  // namespace vintrel::platform
