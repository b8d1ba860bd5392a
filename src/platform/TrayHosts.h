#pragma once

#include <functional>

namespace vintrel::platform {

// What the desktop offers to hold a tray icon: a StatusNotifierItem host on the
// session bus, or an XEmbed system tray on the X display.
class TrayHosts {
  public:
    virtual ~TrayHosts() = default;
    // Whether a StatusNotifierItem host is registered now.
    virtual bool hasStatusNotifierHost() = 0;
    // Whether an XEmbed system tray runs on the display now.
    virtual bool hasXEmbedTray() = 0;
    // `appeared` runs on the main thread whenever a StatusNotifierItem host
    // registers from now on, and once when the watcher running now answers
    // that it has one, however late.
    virtual void onStatusNotifierHost(std::function<void()> appeared) = 0;
    // `appeared` runs on the main thread whenever an XEmbed tray takes the
    // display's tray selection from now on, for the whole run.
    virtual void onXEmbedTray(std::function<void()> appeared) = 0;
};

}  // namespace vintrel::platform
