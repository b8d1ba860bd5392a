/*
 * Samples an X server for the active window and the time since the last input, and turns the
 * window into an application through its properties. Both public calls go through
 * ensureConnected(), so the connection is made on first use and made again after a loss. A helper
 * that finds the connection broken calls disconnect(), which clears conn_ together with the
 * pending request and the cached window; code that goes on after such a helper must look at conn_
 * again. The cache is keyed by window ID, so an unchanged active window costs no property reads.
 */
#include "X11Activity.h"

#include <xcb/screensaver.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vintrel::platform {

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter<T>>;

// Long enough for any real application ID or WM_CLASS, in 32-bit units.
constexpr uint32_t kMaxPropertyWords = 256;

// Latin-1 bytes equal their Unicode code points, so those from 0x80 up become two UTF-8 bytes. For
// 0xE9 the high part is 0xC0 | 3 = 0xC3 and the low part is 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The view points into the reply and must not outlive it. An absent property has format 0 and
// gives an empty view.
std::string_view bytesOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<size_t>(xcb_get_property_value_length(reply))};
}

std::optional<uint32_t> cardinalOf(const xcb_get_property_reply_t* reply) {
    // The length is in bytes, so one 32-bit value needs 4. Copying it out avoids assuming anything
    // about alignment.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    uint32_t value;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

std::optional<std::string> textOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    std::string_view text = bytesOf(reply);
    // Text ends at the first NUL if there is one. A property that is present but empty counts as
    // absent, so it can't pass for an application ID.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

X11Activity::X11Activity(std::string display, std::string selfBundle,
                         std::shared_ptr<DesktopEntries> entries, Now now)
    : display_(std::move(display)),
      selfBundle_(std::move(selfBundle)),
      entries_(std::move(entries)),
      now_(std::move(now)) {}

X11Activity::~X11Activity() {
    disconnect();
}

double X11Activity::secondsSinceLastInput() {
    if (!ensureConnected()) return NAN;
    // Without the extension the connection stays open: the idle time is unknown but the frontmost
    // window can still be read.
    if (!hasScreenSaver_) return NAN;

    // The active window's answer travels with the idle answer; it is taken by
    // frontmostApplication() or dropped before the next step.
    requestActiveWindow();
    const auto cookie = xcb_screensaver_query_info(conn_, root_);
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_screensaver_query_info_reply_t> reply(
        xcb_screensaver_query_info_reply(conn_, cookie, &error));
    std::free(error);
    if (!reply) {
        // A missing reply can also mean that just this request failed; the connection is given up
        // only when it is broken itself.
        if (xcb_connection_has_error(conn_)) disconnect();
        return NAN;
    }
    return reply->ms_since_user_input / 1000.0;
}

const FrontmostApp* X11Activity::frontmostApplication() {
    if (!ensureConnected()) return nullptr;
    // Covers a call with no idle query before it, or one where that query stopped before sending
    // the request.
    if (!pendingActive_) requestActiveWindow();

    const std::optional<xcb_window_t> window = takeActiveWindow();
    if (!window) return nullptr;
    // An empty lastWindow_ differs from any window, so the first call after a connect looks the
    // window up.
    if (window != lastWindow_) {
        // Cleared before the lookup so that a failed one can't leave the previous application on
        // show.
        lastWindow_.reset();
        lastApp_.reset();
        // Having no active window is remembered too, with no application, so it isn't looked up
        // again at each step.
        if (*window == XCB_WINDOW_NONE) {
            lastWindow_ = window;
        } else if (std::optional<FrontmostApp> app = resolve(*window)) {
            lastWindow_ = window;
            lastApp_ = std::move(app);
        }
        // Else the window vanished while we looked: try again next time.
        if (!conn_) return nullptr;
    }
    dropQueuedEvents();
    // The pointer leads into lastApp_ and holds only until a later call changes the window or
    // drops the connection.
    return lastApp_ ? &*lastApp_ : nullptr;
}

bool X11Activity::ensureConnected() {
    if (conn_) return true;
    const auto now = now_();
    // After a failed try at 0 s, calls at 1 to 4 s return at once and the one at 5 s tries again.
    // A connection that had lasted longer than the interval is retried on the first call after its
    // loss.
    if (lastAttempt_ && now - *lastAttempt_ < kReconnectInterval) return false;
    lastAttempt_ = now;
    return connect();
}

bool X11Activity::connect() {
    int screenNumber = 0;
    conn_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
    // xcb_connect gives a non-null object even when it fails, so conn_ must be released and
    // cleared or it would pass for a live connection.
    if (xcb_connection_has_error(conn_)) {
        disconnect();
        return false;
    }

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // Steps to the screen named by the display: ":0.1" gives screenNumber 1 and so one step. rem
    // reaches 0 when there is no such screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        disconnect();
        return false;
    }
    root_ = screens.data->root;

    constexpr std::array<const char*, 5> kNames = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                                   "_GTK_APPLICATION_ID",
                                                   "_KDE_NET_WM_DESKTOP_FILE", "WM_CLIENT_LEADER"};
    // All requests go out before the first answer is awaited, so five atoms cost about one round
    // trip instead of five.
    std::array<xcb_intern_atom_cookie_t, kNames.size()> cookies;
    for (size_t i = 0; i < kNames.size(); ++i)
        cookies[i] = xcb_intern_atom(conn_, 0, std::strlen(kNames[i]), kNames[i]);
    std::array<xcb_atom_t, kNames.size()> atoms{};
    for (size_t i = 0; i < kNames.size(); ++i) {
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
        if (!reply) {
            disconnect();
            return false;
        }
        atoms[i] = reply->atom;
    }
    // The positions must match both kNames above and the field order of Atoms; a new name has to
    // be added in all three places.
    atoms_ = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4]};

    // This data belongs to the connection and must not be freed here.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_screensaver_id);
    hasScreenSaver_ = ext && ext->present;
    return true;
}

void X11Activity::disconnect() {
    if (conn_) xcb_disconnect(conn_);  // also frees any reply still pending
    conn_ = nullptr;
    // The cookie and the window ID mean nothing on a later connection, where the same numbers
    // could stand for something else.
    pendingActive_.reset();
    lastWindow_.reset();
    lastApp_.reset();
}

void X11Activity::requestActiveWindow() {
    // An answer that nobody took would otherwise stay in memory, one more for each step that asks
    // only for the idle time.
    if (pendingActive_) xcb_discard_reply(conn_, pendingActive_->sequence);
    pendingActive_ =
        xcb_get_property(conn_, 0, root_, atoms_.netActiveWindow, XCB_ATOM_WINDOW, 0, 1);
}

std::optional<xcb_window_t> X11Activity::takeActiveWindow() {
    // A request must be pending here. It is cleared before the wait because a cookie can be
    // redeemed only once.
    const xcb_get_property_cookie_t cookie = *pendingActive_;
    pendingActive_.reset();
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn_, cookie, &error));
    std::free(error);
    if (!reply) {
        if (xcb_connection_has_error(conn_)) {
            disconnect();
            return std::nullopt;
        }
        // The server refused this one request but is still there, which is treated as no active
        // window rather than as a loss.
        return XCB_WINDOW_NONE;
    }
    return cardinalOf(reply.get()).value_or(XCB_WINDOW_NONE);
}

std::optional<FrontmostApp> X11Activity::resolve(xcb_window_t window) {
    // One round trip for all properties of a window; BadWindow if it is gone.
    const auto read = [this](xcb_window_t w, WindowIdentity& identity,
                             xcb_window_t& leader) -> bool {
        const auto get = [&](xcb_atom_t property, xcb_atom_t type) {
            return xcb_get_property(conn_, 0, w, property, type, 0, kMaxPropertyWords);
        };
        // The replies are read by position below, so this order and the indices 0 to 5 belong
        // together.
        const std::array cookies = {get(atoms_.gtkApplicationId, XCB_ATOM_ANY),
                                    get(atoms_.kdeDesktopFile, XCB_ATOM_ANY),
                                    get(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
                                    get(atoms_.netWmPid, XCB_ATOM_CARDINAL),
                                    get(XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW),
                                    get(atoms_.wmClientLeader, XCB_ATOM_WINDOW)};
        std::array<XcbPtr<xcb_get_property_reply_t>, cookies.size()> replies;
        bool ok = true;
        // Goes on after a failure so that the remaining answers are taken as well and don't pile
        // up in the connection.
        for (size_t i = 0; i < cookies.size(); ++i) {
            xcb_generic_error_t* error = nullptr;
            replies[i].reset(xcb_get_property_reply(conn_, cookies[i], &error));
            if (error || !replies[i]) ok = false;
            std::free(error);
        }
        if (!ok) return false;

        identity.gtkApplicationId = textOf(replies[0].get());
        identity.kdeDesktopFile = textOf(replies[1].get());
        // WM_CLASS is "instance\0class\0" in Latin-1.
        const std::string_view wmClass = bytesOf(replies[2].get());
        const size_t nul = wmClass.find('\0');
        // "navigator\0Firefox\0" gives the instance "navigator" and the class "Firefox". Without a
        // NUL the whole text becomes the instance and the class is left alone.
        identity.wmInstance = latin1ToUtf8(wmClass.substr(0, nul));
        if (nul != std::string_view::npos) {
            const std::string_view rest = wmClass.substr(nul + 1);
            identity.wmClass = latin1ToUtf8(rest.substr(0, rest.find('\0')));
        }
        identity.pid = cardinalOf(replies[3].get());
        leader = cardinalOf(replies[4].get()).value_or(XCB_WINDOW_NONE);
        if (leader == XCB_WINDOW_NONE)
            leader = cardinalOf(replies[5].get()).value_or(XCB_WINDOW_NONE);
        return true;
    };

    WindowIdentity identity;
    xcb_window_t leader = XCB_WINDOW_NONE;
    if (!read(window, identity, leader)) {
        if (xcb_connection_has_error(conn_)) disconnect();
        return std::nullopt;
    }
    // A dialog or helper window may carry nothing itself; its owner
    // (WM_TRANSIENT_FOR, else the client leader) says which app it is.
    if (!identity.saysWhichApp() && leader != XCB_WINDOW_NONE && leader != window) {
        WindowIdentity owner;
        // The owner's own leader is ignored, so the search goes one step up and can't run in a
        // circle.
        xcb_window_t unused = XCB_WINDOW_NONE;
        if (read(leader, owner, unused)) {
            // The window's own process ID still helps when the owner states none.
            if (!owner.pid) owner.pid = identity.pid;
            identity = std::move(owner);
        } else if (xcb_connection_has_error(conn_)) {
            disconnect();
            return std::nullopt;
        }
    }
    return identifyApp(identity, *entries_, static_cast<uint32_t>(getpid()), selfBundle_);
}

void X11Activity::dropQueuedEvents() {
    // We select no events, but the server still sends a few to everyone
    // (MappingNotify); never let them pile up.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(conn_)) std::free(event);
}

}  // namespace vintrel::platform
