#pragma once

#include <optional>
#include <string>

namespace vintrel::platform {

// The application that has the user's attention. Either part may be unknown.
struct FrontmostApp {
    std::optional<std::string> bundle;  // desktop-entry id / reverse-DNS identifier
    std::optional<std::string> name;    // display name in the user's language
};

// Which application is in front. Asked once a second, so implementations
// remember what they resolved and answer repeats cheaply.
class FrontmostAppSource {
  public:
    virtual ~FrontmostAppSource() = default;
    // Nothing when no application is in front. The result stays valid until the
    // next call.
    virtual const FrontmostApp* frontmostApplication() = 0;
};

// Seconds since the user's last keyboard, pointer or other input; NaN when unknown.
class IdleTimeSource {
  public:
    virtual ~IdleTimeSource() = default;
    virtual double secondsSinceLastInput() = 0;
};

}  // namespace vintrel::platform
