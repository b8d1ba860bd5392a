#pragma once

#include "WindowPlacement.h"

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

struct wl_display;
struct wl_event_queue;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace vintrel::platform {

namespace layershell {

// The edges a layer surface is anchored to: the protocol's bits.
enum Edge : uint32_t { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8 };

struct Anchoring {
    uint32_t edges = 0;
    QMargins margins;  // from the anchored edges only

    bool operator==(const Anchoring&) const = default;
};

// Where the user clicked: on the bar along the output's `edge` (one of the
// four), at `along` on it (x for the top and bottom edges, y for the others;
// output coordinates).
struct ClickSpot {
    Edge edge;
    int along;

    bool operator==(const ClickSpot&) const = default;
};

// A click with the pointer at `pointer` on an output `output` big: on the
// edge nearest to it.
ClickSpot spotOfPointer(const QSize& output, QPoint pointer);

// Where a popover of `size` goes on an output `output` big for a click at
// `spot`: against the spot's edge (the compositor then keeps it off the bar
// there: its edge meets the bar's inner edge), centred on the spot along that
// edge, inside the output. Anchored to the output's end nearer the spot, so
// that a bar on another edge moves it as little as can be.
Anchoring popoverAnchoring(const QSize& size, const QSize& output, ClickSpot spot);

}  // namespace layershell

class ClickCatcher;

// Shows windows as wlr layer surfaces on Qt's own Wayland connection: the
// window is made without a shell surface of Qt's (Qt::BypassWindowManagerHint,
// with QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT set in this process), and its
// wl_surface gets the layer role here before Qt draws its first frame. Qt
// keeps drawing it and handling its input.
//
// To show a window next to the click, a transparent layer surface first
// covers the output, bars included: a click on it is a click outside the
// window, and the compositor may tell it where the pointer is. The window
// itself is on the overlay layer above it and takes the keyboard while shown.
class LayerShellPlacement final : public QObject, public WindowPlacement {
    Q_OBJECT
  public:
    // Where the user clicked, when the compositor can say it (sway over its
    // IPC): asked as the window is about to show.
    using WhereClicked = std::function<std::optional<layershell::ClickSpot>()>;

    // Empty when Qt's connection is not Wayland or the compositor has no
    // zwlr_layer_shell_v1. Without `whereClicked`, or when it has no answer,
    // the spot is where the pointer is as the compositor tells it, if it does
    // so soon, else the last spot (at first the top right end).
    static std::unique_ptr<LayerShellPlacement> create(WhereClicked whereClicked = {});
    ~LayerShellPlacement() override;

    Qt::WindowFlags windowFlags() const override;
    void showNextToClick(QWindow* window, const QSize& size, std::function<void()> show,
                         std::function<void()> outside) override;
    void hiding(QWindow* window) override;

    // A role object and what the compositor last told it.
    struct Layer {
        zwlr_layer_surface_v1* surface = nullptr;
        uint32_t serial = 0;
        QSize size;
        bool configured = false;
        bool closed = false;
    };

  private:
    LayerShellPlacement(wl_display* display, wl_event_queue* queue, zwlr_layer_shell_v1* shell,
                        WhereClicked whereClicked);

    struct Role {
        uint32_t layer;
        layershell::Anchoring anchoring;
        QSize size;  // 0 where the anchoring sets it
        int exclusiveZone;
        bool keyboard;
    };
    // Gives the wl_surface of `window`, just shown, the layer role and waits
    // for the compositor's first configure. False when it cannot.
    bool giveRole(QWindow* window, Layer& layer, const Role& role);
    void place(std::optional<layershell::ClickSpot> spot);
    void dropCatcher();
    static void destroy(Layer& layer);

    wl_display* display_;
    wl_event_queue* queue_;
    zwlr_layer_shell_v1* shell_;
    WhereClicked whereClicked_;

    QPointer<QWindow> window_;
    QSize size_;
    std::function<void()> show_;
    std::function<void()> outside_;
    Layer windowLayer_;

    std::unique_ptr<ClickCatcher> catcher_;
    Layer catcherLayer_;
    QSize output_;
    QTimer pointerWait_;
    std::optional<layershell::ClickSpot> lastSpot_;
};

}  // namespace vintrel::platform
