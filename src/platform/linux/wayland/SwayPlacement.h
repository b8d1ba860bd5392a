#pragma once

#include "WindowPlacement.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <optional>

namespace vintrel::platform {

namespace swayipc {
// From a GET_WORKSPACES reply: the usable area (the output without its bars)
// of the focused workspace. Nothing if it cannot be read.
std::optional<QRect> focusedWorkspaceArea(QByteArrayView json);
// The command that floats the window of process `pid` titled `title` and moves
// it, `size` big, to the top right corner of `area`.
QByteArray topRightCommand(uint32_t pid, const QString& title, const QSize& size,
                           const QRect& area);
}  // namespace swayipc

// Places windows through sway's IPC socket. The window is new to sway only
// some frames after Qt shows it, so the move is tried again until sway finds
// the window, for at most a second; a sway that does not answer is not asked
// again.
class SwayPlacement final : public QObject, public WindowPlacement {
    Q_OBJECT
  public:
    explicit SwayPlacement(QString socketPath, QObject* parent = nullptr);

    void placeTopRight(const QString& title, const QSize& size) override;

  private:
    void tryMove();
    // One request and its reply; empty on any failure.
    std::optional<QByteArray> request(uint32_t type, QByteArrayView payload);

    QString path_;
    QByteArray command_;
    int triesLeft_ = 0;
    QTimer retry_;
};

}  // namespace vintrel::platform
