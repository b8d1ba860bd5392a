#pragma once

#include "ActivitySource.h"
#include "AppActions.h"
#include "AppIconSource.h"
#include "ColorSchemeSource.h"
#include "DesktopNotifier.h"
#include "LockStateSource.h"
#include "LoginItem.h"
#include "TrayHosts.h"
#include "UrlOpener.h"
#include "WindowPlacement.h"

#include <QString>
#include <chrono>
#include <functional>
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
    // Set when recording may yet start without a restart (a desktop part the
    // user turns on later): registers what to run once it does.
    std::function<void(std::function<void()>)> whenRecording;
    // Set where what recording needs can go away while the app runs and come
    // back (a service leaving the bus): registers what to run on each change,
    // with why nothing is recorded (for the terminal, and for the popover),
    // both empty again once recording can go on.
    using Interruption = std::function<void(const QString& reason, const QString& message)>;
    std::function<void(Interruption)> whenInterrupted;
    // Whether the session is locked; D-Bus based, the same on every desktop.
    std::shared_ptr<LockStateSource> lock;
    // Set where the desktop shell draws the app's status button itself (our
    // GNOME Shell extension's top-bar button) whenever that part is active:
    // whether it is now, and what to run each time that changes. While it is,
    // the app shows no tray icon of its own.
    std::function<bool()> shellButtonShown;
    std::function<void(std::function<void(bool)>)> onShellButton;
    // Where the tray icon can go; absent where the platform cannot tell.
    std::shared_ptr<TrayHosts> trays;
    // The desktop's light or dark preference; absent where the platform has none.
    std::shared_ptr<ColorSchemeSource> colorScheme;
    // Places the popover where the toolkit cannot; absent where the window
    // system or the compositor places it.
    std::shared_ptr<WindowPlacement> placement;

    // Desktop notifications; absent where the platform has none.
    std::unique_ptr<DesktopNotifier> notifier;
    // How the desktop reaches this app while it runs; absent without a way.
    std::unique_ptr<AppActions> actions;

    std::shared_ptr<AppIconSource> icons;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<UrlOpener> urlOpener;
};

// `selfBundle` is what a window of this very process reports as its
// identifier; from `idleThreshold` of idle time on, a second does not count.
Services createServices(const std::string& selfBundle, std::chrono::milliseconds idleThreshold);

}  // namespace vintrel::platform
