#pragma once

#include <QUrl>

namespace vintrel::platform {

// Shows a folder in the file browser or a web address in the browser.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

}  // namespace vintrel::platform
