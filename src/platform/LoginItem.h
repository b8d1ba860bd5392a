#pragma once

#include <QString>

namespace vintrel::platform {

// Whether the application starts when the user logs in.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Register or unregister. On failure returns false and sets `error` to a
    // human-readable reason.
    virtual bool registerItem(QString& error) = 0;
    virtual bool unregisterItem(QString& error) = 0;
};

}  // namespace vintrel::platform
