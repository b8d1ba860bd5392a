#include "DesktopUrlOpener.h"

#include <QByteArray>
#include <QDesktopServices>

namespace vintrel::platform {

// Qt's switch for the layer-shell popover (see LayerShellPlacement) is for
// this process only: a program it starts (the browser, through xdg-open) must
// not inherit it.
bool DesktopUrlOpener::open(const QUrl& url) {
    static constexpr char kOurs[] = "QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT";
    const QByteArray ours = qgetenv(kOurs);
    if (!ours.isNull()) qunsetenv(kOurs);
    const bool opened = QDesktopServices::openUrl(url);
    if (!ours.isNull()) qputenv(kOurs, ours);
    return opened;
}

}  // namespace vintrel::platform
