/* Shows a panel on KWin as Plasma's shell does: a surface with the plasma
 * shell's panel role, always visible, WIDTH x HEIGHT at X, Y; KWin keeps
 * other windows' work area clear of it. Prints "shown" once KWin has it,
 * then stays until killed. (KWin grants the plasma shell protocol to anyone
 * when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.)
 *
 *     kwin_panel X Y WIDTH HEIGHT
 */

#define _GNU_SOURCE

#include "plasma-shell-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm;
static struct org_kde_plasma_shell* shell;
static int configured;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, org_kde_plasma_shell_interface.name) == 0)
        shell = wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static void ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static void surface_configure(void* data, struct xdg_surface* surface, uint32_t serial) {
    (void)data;
    xdg_surface_ack_configure(surface, serial);
    configured = 1;
}

static void toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t width,
                               int32_t height, struct wl_array* states) {
    (void)data;
    (void)toplevel;
    (void)width;
    (void)height;
    (void)states;
}

static void toplevel_close(void* data, struct xdg_toplevel* toplevel) {
    (void)data;
    (void)toplevel;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: kwin_panel X Y WIDTH HEIGHT\n");
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) return 1;
    static const struct wl_registry_listener registry_listener = {global, global_remove};
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm || !shell) {
        fprintf(stderr, "missing globals\n");
        return 1;
    }
    static const struct xdg_wm_base_listener wm_listener = {ping};
    xdg_wm_base_add_listener(wm, &wm_listener, NULL);

    struct wl_surface* surface = wl_compositor_create_surface(compositor);
    struct org_kde_plasma_surface* role = org_kde_plasma_shell_get_surface(shell, surface);
    org_kde_plasma_surface_set_role(role, ORG_KDE_PLASMA_SURFACE_ROLE_PANEL);
    org_kde_plasma_surface_set_panel_behavior(role,
                                              ORG_KDE_PLASMA_SURFACE_PANEL_BEHAVIOR_ALWAYS_VISIBLE);
    org_kde_plasma_surface_set_position(role, x, y);
    struct xdg_surface* xdg = xdg_wm_base_get_xdg_surface(wm, surface);
    static const struct xdg_surface_listener surface_listener = {surface_configure};
    xdg_surface_add_listener(xdg, &surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    /* Version 1: the later events never come. */
    static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                                   .close = toplevel_close};
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "panel");
    wl_surface_commit(surface);
    while (!configured && wl_display_dispatch(display) >= 0) {
    }

    const int stride = width * 4, size = stride * height;
    const int fd = memfd_create("kwin_panel", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return 1;
    void* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return 1;
    memset(pixels, 0x40, size);
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("shown\n");
    fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
