#include "X11Activity.h"

#include <QSocketNotifier>
#include <utility>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vintrel::platform {

namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter<T>>;

// Long enough for any real application ID or WM_CLASS, in 32-bit units.
constexpr uint32_t kMaxPropertyWords = 256;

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

std::string_view bytesOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<size_t>(xcb_get_property_value_length(reply))};
}

std::optional<uint32_t> cardinalOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    uint32_t value;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

std::optional<std::string> textOf(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    std::string_view text = bytesOf(reply);
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

int64_t toInt64(xcb_sync_int64_t value) {
    return static_cast<int64_t>((uint64_t(uint32_t(value.hi)) << 32) | value.lo);
}

xcb_sync_int64_t toSync(int64_t value) {
    return {static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value & 0xffffffff)};
}

// What a window is watched for while it is the active one.
constexpr uint32_t kActiveWindowEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

}  // namespace

X11Activity::X11Activity(std::string display, std::string selfBundle,
                         std::shared_ptr<DesktopEntries> entries,
                         std::chrono::milliseconds idleThreshold, Now now)
    : display_(std::move(display)),
      selfBundle_(std::move(selfBundle)),
      entries_(std::move(entries)),
      idleThreshold_(idleThreshold),
      now_(std::move(now)) {
    ensureConnected();
}

X11Activity::~X11Activity() {
    disconnect();
}

double X11Activity::secondsSinceLastInput() {
    if (!ensureConnected() || idleCounter_ == XCB_NONE) return NAN;
    const double since = std::chrono::duration<double>(now_() - lastInput_).count();
    if (idle_) return since;
    // No alarm yet: below the threshold, whatever input came since.
    const double below = std::nextafter(std::chrono::duration<double>(idleThreshold_).count(), 0.0);
    return std::min(since, below);
}

const FrontmostApp* X11Activity::frontmostApplication() {
    if (!ensureConnected()) return nullptr;
    return activeApp_ ? &*activeApp_ : nullptr;
}

bool X11Activity::ensureConnected() {
    if (conn_ && xcb_connection_has_error(conn_)) disconnect();
    if (conn_) return true;
    const auto now = now_();
    if (lastAttempt_ && now - *lastAttempt_ < kReconnectInterval) return false;
    lastAttempt_ = now;
    return connect();
}

bool X11Activity::connect() {
    int screenNumber = 0;
    conn_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
    if (xcb_connection_has_error(conn_)) {
        disconnect();
        return false;
    }

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        disconnect();
        return false;
    }
    root_ = screens.data->root;

    constexpr std::array<const char*, 5> kNames = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                                   "_GTK_APPLICATION_ID",
                                                   "_KDE_NET_WM_DESKTOP_FILE", "WM_CLIENT_LEADER"};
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
    atoms_ = {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4]};

    // Watch first, then read: no change between the two is missed.
    const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &rootEvents);
    setUpIdleAlarms();
    readActiveWindow();
    if (!conn_) return false;

    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { processEvents(true); });
    processEvents(false);
    return conn_ != nullptr;
}

void X11Activity::setUpIdleAlarms() {
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(conn_, &xcb_sync_id);
    if (!sync || !sync->present) return;
    syncEventBase_ = sync->first_event;
    free(xcb_sync_initialize_reply(
        conn_, xcb_sync_initialize(conn_, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION),
        nullptr));

    XcbPtr<xcb_sync_list_system_counters_reply_t> counters(
        xcb_sync_list_system_counters_reply(conn_, xcb_sync_list_system_counters(conn_), nullptr));
    if (!counters) return;
    // Read by hand: libxcb's iterator takes the entries' 14-byte head for its
    // 16-byte struct and misplaces the names. Each entry: counter (4),
    // resolution (8), name length (2), the name, padding to 4 bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(counters.get() + 1);
    const auto* end = reinterpret_cast<const uint8_t*>(counters.get()) + sizeof(*counters) +
                      size_t(counters->length) * 4;
    for (uint32_t i = 0; i < counters->counters_len && bytes + 14 <= end; ++i) {
        uint32_t counter;
        uint16_t nameLength;
        std::memcpy(&counter, bytes, 4);
        std::memcpy(&nameLength, bytes + 12, 2);
        if (bytes + 14 + nameLength > end) break;
        const std::string_view name(reinterpret_cast<const char*>(bytes + 14), nameLength);
        if (name == "IDLETIME") idleCounter_ = counter;
        bytes += (14 + nameLength + 3) & ~size_t(3);
    }
    if (idleCounter_ == XCB_NONE) return;

    // Up through the threshold, and back below it (input). Both stay armed.
    const int64_t threshold = idleThreshold_.count();
    const auto alarm = [&](xcb_sync_testtype_t test) {
        const xcb_sync_alarm_t id = xcb_generate_id(conn_);
        xcb_sync_create_alarm_value_list_t values{};
        values.counter = idleCounter_;
        values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
        values.value = toSync(threshold);
        values.testType = test;
        values.delta = toSync(0);
        values.events = 1;
        xcb_sync_create_alarm_aux(conn_, id,
                                  XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                                      XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA |
                                      XCB_SYNC_CA_EVENTS,
                                  &values);
        return id;
    };
    idleAlarm_ = alarm(XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION);
    inputAlarm_ = alarm(XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION);

    // The state now; alarms that fired before this answer come later as events.
    XcbPtr<xcb_sync_query_counter_reply_t> value(
        xcb_sync_query_counter_reply(conn_, xcb_sync_query_counter(conn_, idleCounter_), nullptr));
    if (!value) {
        idleCounter_ = XCB_NONE;
        return;
    }
    const int64_t idleMs = toInt64(value->counter_value);
    idleFrom(idleMs, idleMs >= threshold);
}

void X11Activity::idleFrom(int64_t idleMs, bool idle) {
    idle_ = idle;
    lastInput_ = now_() - std::chrono::milliseconds(std::max<int64_t>(idleMs, 0));
}

void X11Activity::onActiveWindowReported(std::function<void()> reported) {
    if (activeReported_)
        reported();
    else
        reported_.push_back(std::move(reported));
}

void X11Activity::disconnect() {
    notifier_.reset();                 // before its descriptor closes
    if (conn_) xcb_disconnect(conn_);  // also frees any reply still pending
    conn_ = nullptr;
    idleCounter_ = XCB_NONE;
    idleAlarm_ = inputAlarm_ = XCB_NONE;
    idle_ = false;
    activeWindow_ = XCB_WINDOW_NONE;
    activeApp_.reset();
}

void X11Activity::processEvents(bool readSocket) {
    for (bool first = true; conn_; first = false) {
        Work work;
        const bool read = first && readSocket;
        while (xcb_generic_event_t* event =
                   read ? xcb_poll_for_event(conn_) : xcb_poll_for_queued_event(conn_)) {
            note(event, work);
            std::free(event);
        }
        if (xcb_connection_has_error(conn_)) {
            disconnect();
            return;
        }
        if (work.readActive) {
            readActiveWindow();
        } else if (work.activeGone) {
            activeWindow_ = XCB_WINDOW_NONE;
            activeApp_.reset();
        } else if (work.reidentify) {
            follow(activeWindow_);
        } else {
            return;
        }
    }
}

void X11Activity::note(const xcb_generic_event_t* event, Work& work) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == root_) {
            if (e->atom == atoms_.netActiveWindow) work.readActive = true;
        } else if (e->window == activeWindow_) {
            const std::array identity = {atoms_.gtkApplicationId,
                                         atoms_.kdeDesktopFile,
                                         xcb_atom_t(XCB_ATOM_WM_CLASS),
                                         atoms_.netWmPid,
                                         xcb_atom_t(XCB_ATOM_WM_TRANSIENT_FOR),
                                         atoms_.wmClientLeader};
            if (std::find(identity.begin(), identity.end(), e->atom) != identity.end())
                work.reidentify = true;
        }
    } else if (type == XCB_DESTROY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (e->window == activeWindow_ && activeWindow_ != XCB_WINDOW_NONE) work.activeGone = true;
    } else if (syncEventBase_ && type == syncEventBase_ + XCB_SYNC_ALARM_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_sync_alarm_notify_event_t*>(event);
        if (e->alarm == idleAlarm_ || e->alarm == inputAlarm_)
            idleFrom(toInt64(e->counter_value), e->alarm == idleAlarm_);
    }
    // Errors (a watched window that is gone) and everything else: nothing to do.
}

void X11Activity::readActiveWindow() {
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, root_, atoms_.netActiveWindow, XCB_ATOM_WINDOW, 0, 1),
        &error));
    std::free(error);
    if (!reply && xcb_connection_has_error(conn_)) {
        disconnect();
        return;
    }
    if (reply && reply->type != XCB_NONE && !activeReported_) {
        activeReported_ = true;
        for (const std::function<void()>& reported : std::exchange(reported_, {})) reported();
    }
    const xcb_window_t window = cardinalOf(reply.get()).value_or(XCB_WINDOW_NONE);
    if (window == activeWindow_ && activeApp_) return;
    if (activeWindow_ != XCB_WINDOW_NONE && activeWindow_ != window) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(conn_, activeWindow_, XCB_CW_EVENT_MASK, &none);
    }
    activeWindow_ = window;
    if (window == XCB_WINDOW_NONE) {
        activeApp_.reset();
        return;
    }
    xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &kActiveWindowEvents);
    follow(window);
}

void X11Activity::follow(xcb_window_t window) {
    // The window may already be gone (BadWindow): then nothing is in front
    // until the window manager names another.
    activeApp_ = resolve(window);
}

std::optional<FrontmostApp> X11Activity::resolve(xcb_window_t window) {
    // One round trip for all properties of a window; BadWindow if it is gone.
    const auto read = [this](xcb_window_t w, WindowIdentity& identity,
                             xcb_window_t& leader) -> bool {
        const auto get = [&](xcb_atom_t property, xcb_atom_t type) {
            return xcb_get_property(conn_, 0, w, property, type, 0, kMaxPropertyWords);
        };
        const std::array cookies = {get(atoms_.gtkApplicationId, XCB_ATOM_ANY),
                                    get(atoms_.kdeDesktopFile, XCB_ATOM_ANY),
                                    get(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
                                    get(atoms_.netWmPid, XCB_ATOM_CARDINAL),
                                    get(XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW),
                                    get(atoms_.wmClientLeader, XCB_ATOM_WINDOW)};
        std::array<XcbPtr<xcb_get_property_reply_t>, cookies.size()> replies;
        bool ok = true;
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
        xcb_window_t unused = XCB_WINDOW_NONE;
        if (read(leader, owner, unused)) {
            if (!owner.pid) owner.pid = identity.pid;
            identity = std::move(owner);
        } else if (xcb_connection_has_error(conn_)) {
            disconnect();
            return std::nullopt;
        }
    }
    return identifyApp(identity, *entries_, static_cast<uint32_t>(getpid()), selfBundle_);
}

}  // namespace vintrel::platform
