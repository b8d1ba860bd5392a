#pragma once

#include <QString>

namespace vintrel::platform {

// A notification on the desktop, for what the user must learn at once even
// without looking at the app.
class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    // Fire and forget: nobody may be there to show it.
    virtual void notify(const QString& summary, const QString& body) = 0;
};

}  // namespace vintrel::platform
