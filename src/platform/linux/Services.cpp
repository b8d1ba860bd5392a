#include "Services.h"

#include <QDesktopServices>

namespace vintrel::platform {

namespace {

class DesktopUrlOpener : public UrlOpener {
  public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

}  // namespace

Services createServices(const std::string& /*selfBundle*/) {
    Services services;
    services.unavailableReason = QStringLiteral("no activity backend yet");
    services.urlOpener = std::make_unique<DesktopUrlOpener>();
    return services;
}

}  // namespace vintrel::platform
