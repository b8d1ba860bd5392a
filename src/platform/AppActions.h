#pragma once

#include <QString>
#include <functional>

namespace vintrel::platform {

// How the desktop reaches the running app: activating it, or one of its named
// actions (a desktop entry's action, a shell button's click), without
// starting a new process.
class AppActions {
  public:
    virtual ~AppActions() = default;
    // What activating the app does, and what each named action does. Set them
    // before publish().
    virtual void onActivate(std::function<void()> run) = 0;
    virtual void addAction(const QString& name, std::function<void()> run) = 0;
    // Makes the app reachable; false when the session offers no way (no
    // session bus) or another process already answers for the app.
    virtual bool publish() = 0;
};

}  // namespace vintrel::platform
