#pragma once

#include "ActivitySource.h"
#include "AppIconSource.h"
#include "LoginItem.h"
#include "UrlOpener.h"

#include <QString>
#include <chrono>
#include <memory>

namespace vintrel::platform {

// Everything the running app needs from the desktop session, built for the
// platform this binary was compiled for.
struct Services {
    // Absent when this session has no backend (e.g. a Wayland desktop that
    // tells nobody which window is in front).
    std::shared_ptr<FrontmostAppSource> frontmost;
    std::shared_ptr<IdleTimeSource> idle;
    // Set when nothing will be recorded: why, in one line, for the terminal;
    // when the user should also see it, the same in Chinese for the popover.
    QString unavailableReason;
    QString unavailableMessage;

    std::shared_ptr<AppIconSource> icons;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<UrlOpener> urlOpener;
};

// `selfBundle` is what a window of this very process reports as its
// identifier; from `idleThreshold` of idle time on, a second does not count.
Services createServices(const std::string& selfBundle, std::chrono::milliseconds idleThreshold);

}  // namespace vintrel::platform
