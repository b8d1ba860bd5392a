#pragma once

#include <QString>
#include <optional>

struct xcb_connection_t;

namespace vintrel::platform {

// Asked before the GUI library opens the display, which ends the process with
// an abort when it cannot: why none of the session's displays (X, Wayland)
// accepts a connection, in one line; empty when one does.
//
// The X connection made to find out stays open while the check lives. An X
// server resets when its last client leaves and refuses connections
// meanwhile: were the check the only client, the GUI library's connection
// made right after it could fail.
class DisplayCheck {
  public:
    DisplayCheck();
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    const std::optional<QString>& problem() const { return problem_; }

  private:
    xcb_connection_t* x_ = nullptr;
    std::optional<QString> problem_;
};

}  // namespace vintrel::platform
