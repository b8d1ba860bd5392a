#pragma once

// The popover as a wlr layer surface, seen from outside for the tests and the
// benchmark: waybar, a mouse, the compositors, and the app's Wayland log.

#include "XTestSupport.h"

#include <QPointF>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vintrel::layertest {

// waybar 30 high with its tray alone at the right end, on the top or bottom
// edge, on the layer above windows.
class Waybar {
  public:
    static constexpr int kHeight = 30;
    Waybar(bool top, const std::vector<std::string>& env);

  private:
    QTemporaryDir dir_;
    std::optional<xtest::Child> process_;
};

// A virtual pointer that stays plugged in for the whole test, as a mouse does:
// clients see one device, not a new one for each click.
class Mouse {
  public:
    Mouse(QSize layout, const std::vector<std::string>& env);
    ~Mouse();
    // The moment of the press, in microseconds of the real-time clock;
    // nothing when the click failed.
    std::optional<int64_t> click(QPoint at);

  private:
    QTemporaryDir dir_;
    std::optional<xtest::Child> helper_;
    int in_ = -1;
};

// The popover's openings, read from the app's Wayland log (WAYLAND_DEBUG=1):
// each a wl_surface given the layer role on the overlay layer.
class PopoverLog {
  public:
    struct Opening {
        std::string surface, role;
        QSize size;
        uint32_t anchor = 0;
        bool drawnBeforeRole = false;    // a buffer on the surface before its role
        std::optional<int64_t> drawnAt;  // its first buffer, as the log times it
        bool onScreen = false;           // the compositor put it on an output
        bool closed = false;
        std::optional<QPointF> pointer;  // where the pointer entered it
    };

    explicit PopoverLog(xtest::Child& app) : app_(app) {}

    // Reads the log until `done` holds, for at most `timeoutMs`.
    bool until(const std::function<bool()>& done, int timeoutMs = 5000);
    const std::vector<Opening>& openings() const { return openings_; }
    Opening* last() { return openings_.empty() ? nullptr : &openings_.back(); }
    // Whether the app ever made a window of its own (an xdg toplevel).
    bool toplevel() const { return toplevel_; }
    // Milliseconds from `realTimeUs` (microseconds of the real-time clock) to
    // `logTime`, a time of the log: libwayland writes the real-time clock's
    // microseconds in 32 bits, or from 1.24 on the local time of day.
    double msBetween(int64_t realTimeUs, int64_t logTime) const;

  private:
    void take(const std::string& line);
    Opening* byRole(const std::string& id);

    xtest::Child& app_;
    std::vector<Opening> openings_;
    std::set<std::string> attached_;
    bool toplevel_ = false;
    bool timeOfDay_ = false;
};

// A compositor to start, by name: its program, the size of its one output.
struct Desktop {
    std::string name;
    QString program;
    QSize output;
    // Starts it and sets `env` to what its clients need; empty when it did
    // not start.
    std::function<std::shared_ptr<void>(std::vector<std::string>& env)> start;
};

extern const Desktop kSway, kWayfire, kLabwc;

}  // namespace vintrel::layertest
