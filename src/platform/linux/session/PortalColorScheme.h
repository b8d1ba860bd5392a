#pragma once

#include "ColorSchemeSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace vintrel::platform {

// org.freedesktop.appearance color-scheme from the settings portal: read once
// at start, then followed through SettingChanged. No portal: no preference.
class PortalColorScheme : public QObject, public ColorSchemeSource {
    Q_OBJECT
  public:
    explicit PortalColorScheme(QDBusConnection sessionBus, QObject* parent = nullptr);

    ColorScheme colorScheme() override { return scheme_; }
    void onChange(std::function<void()> changed) override { changed_ = std::move(changed); }

  private slots:
    void settingChanged(const QDBusMessage& signal);

  private:
    void take(const QVariant& value);

    ColorScheme scheme_ = ColorScheme::NoPreference;
    std::function<void()> changed_;
};

}  // namespace vintrel::platform
