#pragma once

#include "ActivitySource.h"
#include "AppIdentity.h"
#include "DesktopEntries.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace vintrel::platform {

// The frontmost application and the idle time of an X11 session, over a
// connection of its own, kept up to date from the server's events on the Qt
// event loop; the questions are answered from memory and ask the server nothing.
//
// Events: PropertyNotify on the root for _NET_ACTIVE_WINDOW; PropertyNotify
// and DestroyNotify on the active window (its identity properties, its end);
// two XSync alarms on the server's IDLETIME counter, one when idle time rises
// to the threshold, one when input brings it back below.
//
// When the server is missing or goes away, both answer "unknown" and the
// connection is tried again, when asked, at most every few seconds.
class X11Activity final : public FrontmostAppSource, public IdleTimeSource {
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kReconnectInterval{5};

    // `display` as in $DISPLAY; empty means $DISPLAY itself. The idle time is
    // exact from `idleThreshold` on; below it, it is the time since the last
    // input this source saw, held under the threshold. Connects at once; an
    // event loop must run for the answers to follow the server.
    X11Activity(std::string display, std::string selfBundle,
                std::shared_ptr<DesktopEntries> entries, std::chrono::milliseconds idleThreshold,
                Now now = std::chrono::steady_clock::now);
    ~X11Activity() override;
    X11Activity(const X11Activity&) = delete;
    X11Activity& operator=(const X11Activity&) = delete;

    double secondsSinceLastInput() override;
    const FrontmostApp* frontmostApplication() override;

    bool isConnected() const { return conn_ != nullptr; }
    // Whether the connected server has the XSync IDLETIME counter; without it
    // the idle time stays unknown.
    bool measuresIdleTime() const { return idleCounter_ != XCB_NONE; }
    // Whether a window manager keeps _NET_ACTIVE_WINDOW on the root; without
    // it (no window manager, or one without the EWMH hints) no application is
    // ever in front.
    bool reportsActiveWindow() const { return activeReported_; }
    // Each `reported` runs once, on the event loop, when _NET_ACTIVE_WINDOW
    // first appears (at once if it is there).
    void onActiveWindowReported(std::function<void()> reported);

  private:
    struct Atoms {
        xcb_atom_t netActiveWindow, netWmPid, gtkApplicationId, kdeDesktopFile, wmClientLeader;
    };
    // What a batch of events asks for.
    struct Work {
        bool readActive = false;  // _NET_ACTIVE_WINDOW changed
        bool reidentify = false;  // a property of the active window changed
        bool activeGone = false;  // the active window was destroyed
    };

    bool ensureConnected();
    bool connect();
    void disconnect();
    void setUpIdleAlarms();
    // Handles the events read so far; with `readSocket` also those waiting on
    // the connection. Round trips made on the way may queue more: those too.
    void processEvents(bool readSocket);
    void note(const xcb_generic_event_t* event, Work& work);
    void readActiveWindow();
    void follow(xcb_window_t window);
    // Nothing when the window is gone or the connection broke.
    std::optional<FrontmostApp> resolve(xcb_window_t window);
    void idleFrom(int64_t idleMs, bool idle);

    std::string display_;
    std::string selfBundle_;
    std::shared_ptr<DesktopEntries> entries_;
    std::chrono::milliseconds idleThreshold_;
    Now now_;

    xcb_connection_t* conn_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    Atoms atoms_{};
    std::optional<std::chrono::steady_clock::time_point> lastAttempt_;

    uint8_t syncEventBase_ = 0;
    xcb_sync_counter_t idleCounter_ = XCB_NONE;
    xcb_sync_alarm_t idleAlarm_ = XCB_NONE, inputAlarm_ = XCB_NONE;
    bool idle_ = false;  // at or past the threshold
    std::chrono::steady_clock::time_point lastInput_{};

    // The active window (watched) and what it resolved to.
    xcb_window_t activeWindow_ = XCB_WINDOW_NONE;
    bool activeReported_ = false;
    std::vector<std::function<void()>> reported_;
    std::optional<FrontmostApp> activeApp_;
};

}  // namespace vintrel::platform
