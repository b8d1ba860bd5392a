/* Moves KWin's pointer to X Y, as a mouse would, through the fake-input
 * protocol (KWin grants it to anyone when started with
 * KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). Exits 0 once KWin has the motion.
 *
 *     kwin_pointer X Y
 */

#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    /* Absolute motion came with version 3. */
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3)
        input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kwin_pointer X Y\n");
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) return 1;
    static const struct wl_registry_listener listener = {global, global_remove};
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!input) {
        fprintf(stderr, "no org_kde_kwin_fake_input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "vintrel tests", "move the pointer");
    org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(atof(argv[1])),
                                                    wl_fixed_from_double(atof(argv[2])));
    const int ok = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return ok ? 0 : 1;
}
