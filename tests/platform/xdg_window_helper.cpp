// Shows one xdg-shell window with Wayland app_id FIRST, prints "shown" once
// the compositor has configured it, then after DELAY_MS changes the app_id of
// the same window to SECOND and prints "changed"; keeps it until killed. Qt
// sends the app_id only as a window is made, so this speaks the protocol
// itself.
//
//   xdg_window_helper FIRST SECOND DELAY_MS

#include "xdg-shell-client-protocol.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Filled by global() during the first roundtrip in main. A member that is still null afterwards
// means the compositor did not offer that interface, and main then exits with 1.
struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
};

// Runs once for each global the compositor advertises. The interface name picks the member to
// fill, and other interfaces are passed over. The bound versions are fixed at 4 and 1, so the
// compositor has to offer at least those.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    const std::string_view id = interface;
    if (id == wl_compositor_interface.name)
        g->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (id == wl_shm_interface.name)
        g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (id == xdg_wm_base_interface.name)
        g->wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}

// One opaque buffer filling the window.
wl_buffer* makeBuffer(wl_shm* shm) {
    // XRGB8888 takes four bytes a pixel: 320 * 4 gives a stride of 1280, and 1280 * 240 a size of
    // 307200 bytes.
    const int stride = kWidth * 4, size = stride * kHeight;
    const int fd = memfd_create("xdg-window", MFD_CLOEXEC);
    // A new memfd is empty, so it must get its size before the mapping is written to.
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    // The same byte everywhere gives a mid grey. The format ignores the fourth byte of a pixel, so
    // its value does not make the window translucent.
    std::memset(pixels, 0x80, size_t(size));
    munmap(pixels, size_t(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so the pool and this descriptor can go once the
    // buffer exists.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

struct Window {
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    bool shown = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: xdg_window_helper FIRST SECOND DELAY_MS\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 1;
    Globals g;
    // Static because libwayland keeps the pointer to a listener and does not copy the struct.
    // Removed globals are ignored.
    static const wl_registry_listener registryListener = {global,
                                                          [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &g);
    wl_display_roundtrip(display);
    if (!g.compositor || !g.shm || !g.wmBase) return 1;

    static const xdg_wm_base_listener pong = {
        [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }};
    xdg_wm_base_add_listener(g.wmBase, &pong, nullptr);

    Window window;
    window.surface = wl_compositor_create_surface(g.compositor);
    window.buffer = makeBuffer(g.shm);
    xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(g.wmBase, window.surface);
    // The acknowledgement has to precede the commit that answers it. The first such commit carries
    // the buffer and so maps the window; later configures attach the same buffer again, whatever
    // size they suggest.
    static const xdg_surface_listener configured = {
        [](void* data, xdg_surface* surface, uint32_t serial) {
            auto* w = static_cast<Window*>(data);
            xdg_surface_ack_configure(surface, serial);
            wl_surface_attach(w->surface, w->buffer, 0, 0);
            wl_surface_commit(w->surface);
            w->shown = true;
        }};
    xdg_surface_add_listener(xdgSurface, &configured, &window);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_set_app_id(toplevel, argv[1]);
    // This commit has no buffer on purpose: xdg-shell allows one only after the first configure,
    // which this commit asks for.
    wl_surface_commit(window.surface);

    while (!window.shown && wl_display_dispatch(display) >= 0) {
    }
    if (!window.shown) return 1;
    // Sends the commit made in the configure callback and waits until the compositor has handled
    // it, so "shown" is not printed too early.
    wl_display_roundtrip(display);
    std::printf("shown\n");
    std::fflush(stdout);

    const auto changeAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
    bool changed = false;
    for (;;) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        // A successful prepare_read must be followed by either read_events or cancel_read, which
        // the two branches below do.
        wl_display_flush(display);
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        // Until the change is due, waking every 50 ms checks the clock even if no events come;
        // after it, only events matter.
        const int ready = poll(&fd, 1, changed ? -1 : 50);
        if (ready > 0) {
            if (wl_display_read_events(display) != 0) return 1;
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) return 1;
        if (!changed && std::chrono::steady_clock::now() >= changeAt) {
            xdg_toplevel_set_app_id(toplevel, argv[2]);
            wl_surface_commit(window.surface);
            // Flushed before printing, so a reader of "changed" knows the request has left this
            // process.
            wl_display_flush(display);
            changed = true;
            std::printf("changed\n");
            std::fflush(stdout);
        }
    }
}
