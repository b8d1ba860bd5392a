#pragma once

#include <QIcon>
#include <optional>
#include <string>
#include <string_view>

namespace vintrel::platform {

// The icon of the installed application with a given identifier.
class AppIconSource {
  public:
    virtual ~AppIconSource() = default;
    // Nothing when no installed application has that identifier.
    virtual std::optional<QIcon> iconForApp(std::string_view bundle) = 0;
};

}  // namespace vintrel::platform
