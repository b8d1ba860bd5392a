/* Clicks the left button on a wlroots compositor through its virtual pointer
 * protocol, as a mouse would, at X, Y of a WIDTH x HEIGHT layout.
 *
 *     sway_click X Y WIDTH HEIGHT   one click; exits 0 once the compositor has it
 *     sway_click WIDTH HEIGHT       a mouse that stays plugged in: reads "X Y"
 *                                   lines, clicks there, answers "ok T" each
 *                                   time, T the moment of the press in
 *                                   microseconds of the real-time clock
 *
 * The pointer device appears with this program: clients learn of it from
 * their seat and take a moment to listen to it, so the first move waits for
 * that. (sway 1.7 crashes on a virtual pointer while XWayland runs: use it
 * without.)
 */

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#define BUTTON_LEFT 0x110 /* BTN_LEFT of linux/input-event-codes.h */

static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Event times as a mouse gives them: toolkits tell a double click by them. */
static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

/* Now: microseconds of the real-time clock. */
static void print_time(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    printf(" %lld", (long long)t.tv_sec * 1000000LL + t.tv_nsec / 1000);
}

/* With `say_when`, prints the moment of the press. */
static int click(struct wl_display* display, struct zwlr_virtual_pointer_v1* pointer, int x, int y,
                 int width, int height, int say_when) {
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    /* A hand takes a moment between moving and pressing: clients see the
     * pointer arrive first. */
    if (wl_display_roundtrip(display) < 0) return 0;
    pause_ms(30);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), BUTTON_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_flush(display);
    if (say_when) print_time();
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), BUTTON_LEFT,
                                   WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    return wl_display_roundtrip(display) >= 0;
}

int main(int argc, char** argv) {
    if (argc != 5 && argc != 3) {
        fprintf(stderr, "usage: sway_click X Y WIDTH HEIGHT | sway_click WIDTH HEIGHT\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) return 1;
    static const struct wl_registry_listener listener = {global, global_remove};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, NULL);
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
    wl_display_roundtrip(display);
    pause_ms(200);
    int ok = 1;
    if (argc == 5) {
        ok = click(display, pointer, atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), 0);
    } else {
        int x, y;
        while (ok && scanf("%d %d", &x, &y) == 2) {
            printf("%s", "ok");
            ok = click(display, pointer, x, y, atoi(argv[1]), atoi(argv[2]), 1);
            printf(ok ? "\n" : " failed\n");
            fflush(stdout);
        }
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return ok ? 0 : 1;
}
