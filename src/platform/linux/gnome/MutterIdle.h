#pragma once

#include "ActivitySource.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <functional>

namespace vintrel::platform {

// Seconds since the last input on GNOME, from Mutter's IdleMonitor. Each
// question sends GetIdletime without waiting and answers from the last reply,
// aged by the time since it came: at most one tick behind, never blocking.
// Unknown (NaN) until Mutter first answers and after it fails to.
class MutterIdle final : public QObject, public IdleTimeSource {
    Q_OBJECT
  public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    explicit MutterIdle(QDBusConnection bus, Now now = std::chrono::steady_clock::now,
                        QObject* parent = nullptr);

    double secondsSinceLastInput() override;

  private:
    void send();

    QDBusConnection bus_;
    Now now_;
    bool pending_ = false;
    bool known_ = false;
    std::chrono::milliseconds idle_{0};
    std::chrono::steady_clock::time_point at_;
};

}  // namespace vintrel::platform
