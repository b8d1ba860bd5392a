#pragma once

#include <QUrl>

namespace vintrel::platform {

// Shows a folder in the file browser or a web address in the browser.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // False when nothing could show it (no file manager, no browser).
    virtual bool open(const QUrl& url) = 0;
};

}  // namespace vintrel::platform
