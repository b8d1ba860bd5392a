#pragma once

#include "UrlOpener.h"

namespace vintrel::platform {

// Opens through the desktop's handlers (xdg-open and the portal, as Qt does).
class DesktopUrlOpener : public UrlOpener {
  public:
    bool open(const QUrl& url) override;
};

}  // namespace vintrel::platform
