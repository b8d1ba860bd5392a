#pragma once

#include "LoginItem.h"

#include <QString>

namespace vintrel::platform {

// Launch at login through the XDG autostart folder:
// <config folder>/autostart/<app id>.desktop, whose Exec runs this program.
// Enabled while that file exists and does not say Hidden=true.
class AutostartLoginItem : public LoginItem {
  public:
    // `configDir`: the XDG config home;
    // `program`: the absolute path of the program to start.
    AutostartLoginItem(const QString& configDir, QString program);

    bool isEnabled() const override;
    bool registerItem(QString& error) override;
    bool unregisterItem(QString& error) override;

    const QString& filePath() const { return filePath_; }

    // `program` as one Exec argument: always double-quoted, with the quoting
    // and escaping rules of desktop entries applied.
    static QString execValue(const QString& program);

  private:
    QString dir_;
    QString filePath_;
    QString program_;
};

}  // namespace vintrel::platform
