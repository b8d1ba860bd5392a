#pragma once

#include <QString>

namespace vintrel {

// Whether to tell the user, with a desktop notification, why nothing is
// recorded: at every start the user makes, but at a start from autostart only
// when the reason differs from the one told last time, so that a login does
// not repeat what the user has already been told. The last reason told is
// kept in a small file; read and written once at start, never after.
class NoticeMemory {
  public:
    explicit NoticeMemory(QString stateFile) : stateFile_(std::move(stateFile)) {}

    bool shouldTell(const QString& reason, bool fromAutostart) const;
    // Remembers `reason` as told; an empty one (all is well again) forgets.
    void remember(const QString& reason) const;

  private:
    QString stateFile_;
};

}  // namespace vintrel
