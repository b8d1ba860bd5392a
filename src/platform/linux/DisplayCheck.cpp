/*
 * Tries for a display server at construction, X first and then the Wayland socket, and words the
 * failure when neither can be reached. A working X connection stays open in x_ until the
 * destructor, while the Wayland socket is closed at once because only its answer matters. problem_
 * is written only on the paths where both tries failed or could not be made.
 */
#include "DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vintrel::platform {

namespace {

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A Wayland display is a socket: an absolute path, or a name in the runtime
// folder, found there the way the Wayland client library finds it.
bool waylandAnswers(const char* display) {
    std::string path = display;
    if (path.front() != '/') {
        const char* runtime = env("XDG_RUNTIME_DIR");
        if (!runtime) return false;
        path = std::string(runtime) + '/' + path;
    }
    sockaddr_un address{};
    // The copy below takes the closing NUL too, so a path as long as sun_path is refused rather
    // than cut short.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

DisplayCheck::DisplayCheck() {
    const char* x = env("DISPLAY");
    const char* wayland = env("WAYLAND_DISPLAY");
    if (x) {
        x_ = xcb_connect(x, nullptr);
        if (xcb_connection_has_error(x_) == 0) return;
        // xcb_connect returns an object even on failure, and it must be released. Clearing x_ then
        // keeps the destructor from releasing it again.
        xcb_disconnect(x_);
        x_ = nullptr;
    }
    if (wayland && waylandAnswers(wayland)) return;

    const QString xPart = x ? QStringLiteral("the X display ") + QString::fromLocal8Bit(x)
                            : QStringLiteral("the X display: DISPLAY is not set");
    if (!wayland) {
        problem_ = QStringLiteral("cannot connect to ") + xPart;
        return;
    }
    const QString waylandPart =
        QStringLiteral("the Wayland display ") + QString::fromLocal8Bit(wayland);
    // With WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 this names both displays; with DISPLAY unset
    // it names only the Wayland one.
    problem_ = QStringLiteral("cannot connect to ") + waylandPart +
               (x ? QStringLiteral(" or ") + xPart : QString());
}

DisplayCheck::~DisplayCheck() {
    if (x_) xcb_disconnect(x_);
}

}  // namespace vintrel::platform
