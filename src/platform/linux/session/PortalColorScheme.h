#pragma once

#include "ColorSchemeSource.h"

#include <QDBusConnection>
#include <QDBusVariant>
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
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void take(const QVariant& value);

    ColorScheme scheme_ = ColorScheme::NoPreference;
    std::function<void()> changed_;
};

}  // namespace vintrel::platform
