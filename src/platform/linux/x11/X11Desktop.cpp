/*
 * Makes one X11Activity both the source of the application in front and the source of idle time,
 * then turns what its first connection found into the reason nothing can be recorded.
 */
#include "X11Desktop.h"

#include "X11Activity.h"

namespace vintrel::platform {

void wireX11Desktop(Services& services, const DesktopContext& context) {
    auto activity = std::make_shared<X11Activity>(std::string(), context.selfBundle,
                                                  context.entries, context.idleThreshold);
    services.frontmost = activity;
    services.idle = activity;
    // Both checks need a connection: with no server reached, the counter and the property are
    // unknown rather than absent, so no reason is set.
    if (activity->isConnected() && !activity->measuresIdleTime()) {
        services.unavailableReason = QStringLiteral(
            "The X server has no XSync IDLETIME counter, so idle time is unknown; "
            "nothing is recorded");
        services.unavailableMessage =
            QStringLiteral("X 服务器不提供空闲时间（缺少 XSync IDLETIME），无法记录");
    } else if (activity->isConnected() && !activity->reportsActiveWindow()) {
        // Trayer alone, or xmonad without its EWMH hooks: nothing is ever in front.
        services.unavailableReason = QStringLiteral(
            "No window manager sets _NET_ACTIVE_WINDOW on the root window, so the "
            "application in front is unknown; nothing is recorded until one does");
        services.unavailableMessage =
            QStringLiteral("窗口管理器未提供当前窗口（_NET_ACTIVE_WINDOW），暂不记录");
        // The lambda holds its own reference, so the activity lives at least as long as this
        // callback.
        services.whenRecording = [activity](std::function<void()> then) {
            activity->onActiveWindowReported(std::move(then));
        };
    }
}

}  // namespace vintrel::platform
