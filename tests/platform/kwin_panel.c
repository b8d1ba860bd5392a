/* Shows a panel THICKNESS pixels deep along one EDGE (top, bottom, left or
 * right) of KWin's output, as Plasma's shell does, so that KWin keeps other
 * windows' work area clear of it:
 *   plasma-shell  Plasma 5: an xdg toplevel with the plasma shell's panel
 *                 role, always visible, placed at the edge;
 *   layer-shell   Plasma 6: a layer surface anchored to the edge with an
 *                 exclusive zone as deep as the panel (KWin 6 no longer takes
 *                 the panel role on a toplevel into the work area).
 * Prints "shown" once KWin has it, then stays until killed; or why not, and
 * exits 1. (KWin grants the
 * plasma shell protocol to anyone when started with
 * KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.)
 *
 *     kwin_panel plasma-shell|layer-shell EDGE THICKNESS
 */

#define _GNU_SOURCE

#include "plasma-shell-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

/* On standard output, where the test reads "shown". */
static void fail(const char* why) {
    /* exit flushes standard output, so the reason reaches a reader on a pipe without the explicit
       flush that "shown" needs in main. */
    printf("%s\n", why);
    exit(1);
}

/* The bound globals stay null until the registry callback meets their interface during main's
   first roundtrip, so a null one afterwards means the compositor does not offer it. */
static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct wl_output* output;
static struct xdg_wm_base* wm;
static struct org_kde_plasma_shell* plasma_shell;
static struct zwlr_layer_shell_v1* layer_shell;
/* Size of the output's current mode, zero until its event arrives. It is used unchanged as the
   surface's size, which fits an output at scale 1 without rotation. */
static int output_width, output_height;
/* Set by the configure handler of either shell and never cleared: main waits on it before it
   attaches a buffer. */
static int configured;

/* Runs once for each global the compositor announces. The number ending each bind is the protocol
   version spoken from then on, and it decides which events the listeners must handle. Of several
   outputs the first announced is kept, so the panel's size and its layer surface refer to the same
   one. */
static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, wl_output_interface.name) == 0 && !output)
        output = wl_registry_bind(registry, name, &wl_output_interface, 2);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, org_kde_plasma_shell_interface.name) == 0)
        plasma_shell = wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, 4);
    else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        layer_shell = wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1);
}

/* Does nothing but must exist: libwayland aborts when an event arrives for a null listener entry.
   The other empty handlers are here for the same reason. */
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static void output_geometry(void* data, struct wl_output* o, int32_t x, int32_t y, int32_t pw,
                            int32_t ph, int32_t subpixel, const char* make, const char* model,
                            int32_t transform) {
    (void)data, (void)o, (void)x, (void)y, (void)pw, (void)ph, (void)subpixel, (void)make;
    (void)model, (void)transform;
}

/* An output may report several modes, and only the one flagged current counts. A later mode change
   updates the numbers, but the panel keeps the size main worked out once. */
static void output_mode(void* data, struct wl_output* o, uint32_t flags, int32_t width,
                        int32_t height, int32_t refresh) {
    (void)data, (void)o, (void)refresh;
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        output_width = width;
        output_height = height;
    }
}

static void output_done(void* data, struct wl_output* o) {
    (void)data, (void)o;
}

static void output_scale(void* data, struct wl_output* o, int32_t factor) {
    (void)data, (void)o, (void)factor;
}

static void ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    /* Answered from whichever dispatch is running, including main's last loop; a client that
       leaves pings unanswered may be treated as hung. */
    xdg_wm_base_pong(base, serial);
}

static void surface_configure(void* data, struct xdg_surface* surface, uint32_t serial) {
    (void)data;
    /* The acknowledgement has to go out before the commit that carries the first buffer. Later
       configures are acknowledged too, without drawing anew. */
    xdg_surface_ack_configure(surface, serial);
    configured = 1;
}

/* The suggested size is ignored, since the buffer main attaches sets the panel's size. */
static void toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t width,
                               int32_t height, struct wl_array* states) {
    (void)data, (void)toplevel, (void)width, (void)height, (void)states;
}

static void toplevel_close(void* data, struct xdg_toplevel* toplevel) {
    (void)data, (void)toplevel;
}

static void layer_configure(void* data, struct zwlr_layer_surface_v1* surface, uint32_t serial,
                            uint32_t width, uint32_t height) {
    (void)data, (void)width, (void)height;
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    configured = 1;
}

static void layer_closed(void* data, struct zwlr_layer_surface_v1* surface) {
    (void)data, (void)surface;
    /* Also ends the program with status 1 when the surface is closed after "shown" was printed. */
    fail("closed by the compositor");
}

/* The plasma shell's panel role on an xdg toplevel at x, y. */
static void make_plasma_panel(struct wl_surface* surface, int x, int y) {
    struct org_kde_plasma_surface* role = org_kde_plasma_shell_get_surface(plasma_shell, surface);
    org_kde_plasma_surface_set_role(role, ORG_KDE_PLASMA_SURFACE_ROLE_PANEL);
    org_kde_plasma_surface_set_panel_behavior(role,
                                              ORG_KDE_PLASMA_SURFACE_PANEL_BEHAVIOR_ALWAYS_VISIBLE);
    /* xdg-shell gives a client no way to place its own toplevel, so the position goes through the
       plasma surface. */
    org_kde_plasma_surface_set_position(role, x, y);
    struct xdg_surface* xdg = xdg_wm_base_get_xdg_surface(wm, surface);
    static const struct xdg_surface_listener surface_listener = {surface_configure};
    /* libwayland keeps the pointer to the listener and does not copy it, which is why the struct
       is static. */
    xdg_surface_add_listener(xdg, &surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    /* Version 1: the later events never come. */
    static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                                   .close = toplevel_close};
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "panel");
}

/* A layer surface in the top layer, anchored to `edges`, its exclusive zone
 * the panel's depth. */
static void make_layer_panel(struct wl_surface* surface, uint32_t edges, int width, int height,
                             int depth) {
    struct zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
        layer_shell, surface, output, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "panel");
    static const struct zwlr_layer_surface_v1_listener listener = {layer_configure, layer_closed};
    zwlr_layer_surface_v1_add_listener(layer, &listener, NULL);
    zwlr_layer_surface_v1_set_anchor(layer, edges);
    /* Size, anchors and zone are pending state: they take effect with main's first commit. */
    zwlr_layer_surface_v1_set_size(layer, width, height);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, depth);
}

int main(int argc, char** argv) {
    const int layer = argc == 4 && strcmp(argv[1], "layer-shell") == 0;
    /* atoi yields 0 for text that is not a number, which the check below rejects along with
       negative depths. */
    const int depth = argc == 4 ? atoi(argv[3]) : 0;
    const char* edge = argc == 4 ? argv[2] : "";
    const int horizontal = strcmp(edge, "top") == 0 || strcmp(edge, "bottom") == 0;
    if (argc != 4 || (!layer && strcmp(argv[1], "plasma-shell") != 0) || depth <= 0 ||
        (!horizontal && strcmp(edge, "left") != 0 && strcmp(edge, "right") != 0)) {
        fprintf(stderr, "usage: kwin_panel plasma-shell|layer-shell top|bottom|left|right DEPTH\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) fail("no display");
    static const struct wl_registry_listener registry_listener = {global, global_remove};
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, NULL);
    wl_display_roundtrip(display);
    /* Only the shell chosen on the command line is required of the two. The cast gives both arms
       of the conditional a common type. */
    if (!compositor || !shm || !output || !wm || !(layer ? (void*)layer_shell : plasma_shell)) {
        fail("missing globals");
    }
    /* Version 2: the later events never come. */
    static const struct wl_output_listener output_listener = {.geometry = output_geometry,
                                                              .mode = output_mode,
                                                              .done = output_done,
                                                              .scale = output_scale};
    wl_output_add_listener(output, &output_listener, NULL);
    static const struct xdg_wm_base_listener wm_listener = {ping};
    xdg_wm_base_add_listener(wm, &wm_listener, NULL);
    /* The output was bound during the first roundtrip; this one waits for the events that answer
       the bind, the mode among them. */
    wl_display_roundtrip(display);
    if (output_width <= 0 || output_height <= 0) {
        fail("no output size");
    }

    const int width = horizontal ? output_width : depth;
    const int height = horizontal ? depth : output_height;
    struct wl_surface* surface = wl_compositor_create_surface(compositor);
    if (layer) {
        /* Anchoring to both ends of the edge as well as the edge itself makes the exclusive zone
           count for that edge: "bottom" gives left, right and bottom. */
        const uint32_t across =
            horizontal ? ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT
                       : ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
        const uint32_t side = strcmp(edge, "top") == 0      ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP
                              : strcmp(edge, "bottom") == 0 ? ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
                              : strcmp(edge, "left") == 0   ? ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
                                                            : ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        make_layer_panel(surface, across | side, width, height, depth);
    } else {
        /* On a 1920 x 1080 output with depth 30, "right" gives 1890, 0 and "bottom" gives 0, 1050;
           "top" and "left" stay at 0, 0. */
        make_plasma_panel(surface, strcmp(edge, "right") == 0 ? output_width - depth : 0,
                          strcmp(edge, "bottom") == 0 ? output_height - depth : 0);
    }
    /* This commit carries no buffer on purpose: it asks for the first configure, and attaching a
       buffer before that is a protocol error. */
    wl_surface_commit(surface);
    /* A lost connection ends the wait as well; the roundtrip before "shown" then reports it. */
    while (!configured && wl_display_dispatch(display) >= 0) {
    }

    /* Four bytes a pixel: a top panel of 1920 x 30 has a stride of 7680 and a size of 230400
       bytes. */
    const int stride = width * 4, size = stride * height;
    const int fd = memfd_create("kwin_panel", MFD_CLOEXEC);
    /* A new memfd is empty, so it must be grown before the mapping is written to. */
    if (fd < 0 || ftruncate(fd, size) != 0) fail("no buffer");
    /* Shared, so that the compositor sees the pixels through the same descriptor. */
    void* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) fail("no buffer");
    /* The same value in every byte gives a uniform dark grey; XRGB8888 ignores the fourth byte. */
    memset(pixels, 0x40, size);
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    /* The reply comes only after the compositor has processed the commit before it, which is what
       "shown" promises. */
    if (wl_display_roundtrip(display) < 0) fail("connection lost");
    printf("shown\n");
    /* Output to a pipe is held back until flushed, and the program does not exit here. */
    fflush(stdout);
    /* Keeps answering pings and configures; the panel lasts as long as this connection. */
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
