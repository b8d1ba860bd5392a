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

bool xAnswers(const char* display) {
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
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

std::optional<QString> displayProblem() {
    const char* x = env("DISPLAY");
    const char* wayland = env("WAYLAND_DISPLAY");
    if ((x && xAnswers(x)) || (wayland && waylandAnswers(wayland))) return std::nullopt;

    const QString xPart = x ? QStringLiteral("the X display ") + QString::fromLocal8Bit(x)
                            : QStringLiteral("the X display: DISPLAY is not set");
    if (!wayland) return QStringLiteral("cannot connect to ") + xPart;
    const QString waylandPart =
        QStringLiteral("the Wayland display ") + QString::fromLocal8Bit(wayland);
    return QStringLiteral("cannot connect to ") + waylandPart +
           (x ? QStringLiteral(" or ") + xPart : QString());
}

}  // namespace vintrel::platform
