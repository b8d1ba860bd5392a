#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_callback;

namespace vintrel::platform {

// A Wayland connection of the sampler's own, read on the Qt event loop through
// a QSocketNotifier, never blocking. When the compositor goes away the
// connection is dropped and tried again every `retry` until it is back.
class WaylandConnection : public QObject {
    Q_OBJECT
  public:
    struct Handlers {
        // A global of the registry, as announced.
        std::function<void(wl_registry*, uint32_t name, const char* interface, uint32_t version)>
            global;
        std::function<void(uint32_t name)> globalRemoved;
        // After the first burst of globals (one round trip after connecting).
        std::function<void()> ready;
        // The connection broke: drop every proxy made on it. The display is
        // freed right after.
        std::function<void()> lost;
    };

    // `display` as in $WAYLAND_DISPLAY (a name or an absolute path); empty
    // means $WAYLAND_DISPLAY itself.
    WaylandConnection(std::string display, Handlers handlers,
                      std::chrono::milliseconds retry = std::chrono::seconds(2),
                      QObject* parent = nullptr);
    ~WaylandConnection() override;

    bool isConnected() const { return display_ != nullptr; }
    wl_display* display() const { return display_; }
    // Sends what the handlers asked for; call after making requests outside
    // an event handler.
    void flush();

  private:
    // Non-blocking: the globals arrive as events.
    bool connect();
    void disconnect();
    void readEvents();
    void fail();

    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static void onSyncDone(void* data, wl_callback* callback, uint32_t serial);

    std::string name_;
    Handlers handlers_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_callback* sync_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;  // a child of this
    QTimer retry_;
};

}  // namespace vintrel::platform
