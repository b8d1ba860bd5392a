#include "LayerShellPlacement.h"

// One request of the protocol has an argument named as a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

#include <qpa/qplatformnativeinterface.h>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QSurfaceFormat>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vintrel::platform {

namespace {

// Qt's Wayland plugin makes no shell surface for a window with
// Qt::BypassWindowManagerHint while this is set; it reads it whenever it
// decides, so it stays set while the app runs.
constexpr char kBypassSwitch[] = "QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT";

// labwc and Wayfire tell the catcher where the pointer is as they map it, 10
// to 30 ms after its first frame on an idle machine, later on a busy one
// (Wayfire 0.7 beyond 100 ms at its first map); without a pointer (none on this seat, or on
// another output) the window goes where it went last (at first to the top
// right) after this long, or after the longer wait when the catcher does not
// even draw.
constexpr int kPointerWaitMs = 150;
constexpr int kFirstFrameWaitMs = 500;
// Configure events come in one round trip; a few more bound a slow one.
constexpr int kRoundTrips = 4;

wl_surface* surfaceOf(QWindow* window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !window) return nullptr;
    return static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
}

}  // namespace

namespace layershell {

ClickSpot spotOfPointer(const QSize& output, QPoint pointer) {
    const int x = std::clamp(pointer.x(), 0, std::max(0, output.width() - 1));
    const int y = std::clamp(pointer.y(), 0, std::max(0, output.height() - 1));
    const int top = y, bottom = output.height() - 1 - y;
    const int left = x, right = output.width() - 1 - x;
    const int nearest = std::min({top, bottom, left, right});
    if (top == nearest) return {kTop, x};
    if (bottom == nearest) return {kBottom, x};
    return {left == nearest ? kLeft : kRight, y};
}

Anchoring popoverAnchoring(const QSize& size, const QSize& output, ClickSpot spot) {
    const bool horizontal = spot.edge == kTop || spot.edge == kBottom;
    // Along the edge: from the output's one end to its other.
    const int length = horizontal ? output.width() : output.height();
    const int extent = horizontal ? size.width() : size.height();
    const int along = std::clamp(spot.along, 0, std::max(0, length - 1));
    // Centred on the spot, kept inside.
    const int start = std::max(0, std::min(along - extent / 2, length - extent));
    const bool nearStart = along < length / 2;
    const int margin = nearStart ? start : std::max(0, length - start - extent);

    Anchoring a;
    a.edges = spot.edge;
    if (horizontal) {
        a.edges |= nearStart ? kLeft : kRight;
        nearStart ? a.margins.setLeft(margin) : a.margins.setRight(margin);
    } else {
        a.edges |= nearStart ? kTop : kBottom;
        nearStart ? a.margins.setTop(margin) : a.margins.setBottom(margin);
    }
    return a;
}

}  // namespace layershell

// A transparent window over the whole output: where the pointer is, and a
// click that is not on the popover.
class ClickCatcher : public QRasterWindow {
  public:
    std::function<void(QPoint)> pointerAt;
    std::function<void()> pressed;
    std::function<void()> drawn;

    ClickCatcher() {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        setFormat(format);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
        // Once: the first frame.
        if (drawn) std::exchange(drawn, nullptr)();
    }

    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::Enter:
                if (pointerAt) pointerAt(static_cast<QEnterEvent*>(event)->position().toPoint());
                break;
            case QEvent::MouseMove:
                if (pointerAt) pointerAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                break;
            case QEvent::MouseButtonPress:
                if (pressed) pressed();
                return true;
            default:
                break;
        }
        return QRasterWindow::event(event);
    }
};

std::unique_ptr<LayerShellPlacement> LayerShellPlacement::create(WhereClicked whereClicked) {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display =
        native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
               : nullptr;
    if (!display) return nullptr;

    // Qt's connection, with a queue of our own: Qt's thread reads the events,
    // they wait there until this thread dispatches them.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);

    zwlr_layer_shell_v1* shell = nullptr;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface,
           uint32_t version) {
            if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) != 0) return;
            auto** shell = static_cast<zwlr_layer_shell_v1**>(data);
            if (*shell) return;
            *shell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
                registry, name, &zwlr_layer_shell_v1_interface,
                std::min<uint32_t>(version, zwlr_layer_shell_v1_interface.version)));
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &shell);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    if (!shell) {
        wl_event_queue_destroy(queue);
        return nullptr;
    }
    qputenv(kBypassSwitch, "1");
    return std::unique_ptr<LayerShellPlacement>(
        new LayerShellPlacement(display, queue, shell, std::move(whereClicked)));
}

LayerShellPlacement::LayerShellPlacement(wl_display* display, wl_event_queue* queue,
                                         zwlr_layer_shell_v1* shell, WhereClicked whereClicked)
    : display_(display), queue_(queue), shell_(shell), whereClicked_(std::move(whereClicked)) {
    pointerWait_.setSingleShot(true);
    connect(&pointerWait_, &QTimer::timeout, this, [this] { place(std::nullopt); });
}

LayerShellPlacement::~LayerShellPlacement() {
    destroy(windowLayer_);
    dropCatcher();
    zwlr_layer_shell_v1_destroy(shell_);
    wl_event_queue_destroy(queue_);
}

Qt::WindowFlags LayerShellPlacement::windowFlags() const {
    return Qt::BypassWindowManagerHint;
}

void LayerShellPlacement::showNextToClick(QWindow* window, const QSize& size,
                                          std::function<void()> show,
                                          std::function<void()> outside) {
    wl_display_dispatch_queue_pending(display_, queue_);
    pointerWait_.stop();
    dropCatcher();
    window_ = window;
    size_ = size;
    show_ = std::move(show);
    outside_ = std::move(outside);

    catcher_ = std::make_unique<ClickCatcher>();
    catcher_->pointerAt = [this](QPoint at) {
        if (show_) place(layershell::spotOfPointer(output_, at));
    };
    catcher_->pressed = [this] {
        if (show_) place(std::nullopt);  // a click before the pointer was known
        if (std::function<void()> outside = outside_) outside();
    };
    catcher_->drawn = [this] {
        // Its frame goes to the compositor right after this.
        if (show_) pointerWait_.start(kPointerWaitMs);
    };
    // Over the bars too (no exclusive zone keeps it out), under the window.
    const layershell::Anchoring everywhere{
        layershell::kTop | layershell::kBottom | layershell::kLeft | layershell::kRight, {}};
    const Role role{ZWLR_LAYER_SHELL_V1_LAYER_TOP, everywhere, {}, -1, false};
    // Qt makes the surface with the window and keeps it until the window
    // hides: the role, and so the size, come before the first frame, which
    // is then the only one. (Qt waits for the compositor's frame callback
    // before it draws again, up to 100 ms, and sway 1.7 sent none that soon
    // for this surface: a second frame held up the popover's.)
    catcher_->resize(1, 1);
    catcher_->create();
    bool given = giveRole(catcher_.get(), catcherLayer_, role);
    if (given) catcher_->resize(catcherLayer_.size);
    catcher_->show();
    if (!given) {
        given = giveRole(catcher_.get(), catcherLayer_, role);
        if (given) catcher_->resize(catcherLayer_.size);
    }
    if (!given) {
        dropCatcher();
        place(std::nullopt);
        return;
    }
    output_ = catcherLayer_.size;
    if (whereClicked_) {
        if (const std::optional<layershell::ClickSpot> spot = whereClicked_()) return place(spot);
    }
    pointerWait_.start(kFirstFrameWaitMs);
}

void LayerShellPlacement::place(std::optional<layershell::ClickSpot> spot) {
    pointerWait_.stop();
    std::function<void()> show = std::exchange(show_, nullptr);
    if (!show || !window_) return;
    // Without a spot, where the last click was: the same icon, most likely.
    if (spot) lastSpot_ = spot;
    const layershell::ClickSpot at = lastSpot_.value_or(
        layershell::ClickSpot{layershell::kTop, std::max(0, output_.width() - 1)});
    const Role role{ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                    layershell::popoverAnchoring(size_, output_, at), size_, 0, true};
    // The role before the first frame: before showing it where Qt made the
    // surface with the window (Qt 6.11 draws as it shows), after where it
    // makes it as it shows.
    bool given = surfaceOf(window_) && giveRole(window_, windowLayer_, role);
    show();
    if (!given) given = giveRole(window_, windowLayer_, role);
    if (!given) qWarning("The compositor did not take the popover as a layer surface");
}

void LayerShellPlacement::hiding(QWindow* window) {
    if (window != window_) return;
    pointerWait_.stop();
    show_ = nullptr;
    destroy(windowLayer_);
    dropCatcher();
}

bool LayerShellPlacement::giveRole(QWindow* window, Layer& layer, const Role& role) {
    destroy(layer);
    wl_surface* surface = surfaceOf(window);
    if (!surface) return false;
    layer.surface =
        zwlr_layer_shell_v1_get_layer_surface(shell_, surface, nullptr, role.layer, "vintrel");
    static const zwlr_layer_surface_v1_listener listener = {
        [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
            auto* layer = static_cast<Layer*>(data);
            layer->serial = serial;
            layer->size = QSize(int(width), int(height));
            layer->configured = true;
        },
        [](void* data, zwlr_layer_surface_v1*) { static_cast<Layer*>(data)->closed = true; }};
    zwlr_layer_surface_v1_add_listener(layer.surface, &listener, &layer);
    zwlr_layer_surface_v1_set_size(layer.surface, uint32_t(std::max(0, role.size.width())),
                                   uint32_t(std::max(0, role.size.height())));
    zwlr_layer_surface_v1_set_anchor(layer.surface, role.anchoring.edges);
    const QMargins& m = role.anchoring.margins;
    zwlr_layer_surface_v1_set_margin(layer.surface, m.top(), m.right(), m.bottom(), m.left());
    zwlr_layer_surface_v1_set_exclusive_zone(layer.surface, role.exclusiveZone);
    if (role.keyboard)
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            layer.surface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(surface);
    for (int i = 0; i < kRoundTrips && !layer.configured && !layer.closed; ++i) {
        if (wl_display_roundtrip_queue(display_, queue_) < 0) break;
    }
    if (!layer.configured) {
        destroy(layer);
        return false;
    }
    zwlr_layer_surface_v1_ack_configure(layer.surface, layer.serial);
    return true;
}

void LayerShellPlacement::dropCatcher() {
    destroy(catcherLayer_);
    if (!catcher_) return;
    catcher_->pointerAt = nullptr;
    catcher_->pressed = nullptr;
    catcher_->drawn = nullptr;
    catcher_->hide();
    // Possibly in the middle of its own event handler.
    catcher_.release()->deleteLater();
}

void LayerShellPlacement::destroy(Layer& layer) {
    if (layer.surface) zwlr_layer_surface_v1_destroy(layer.surface);
    layer = Layer{};
}

}  // namespace vintrel::platform
