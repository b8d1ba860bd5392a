#pragma once

#include "WindowPlacement.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

#include <optional>

namespace vintrel::platform {

namespace swayipc {

// An output's rect, and the part of it its bars leave to windows.
struct OutputAreas {
    QRect output;
    QRect usable;
};

// From GET_WORKSPACES and GET_OUTPUTS replies: the areas of the output that
// holds the focused workspace (the one the user clicked on: sway focuses the
// output under the pointer). Nothing if they cannot be read.
std::optional<OutputAreas> focusedOutputAreas(QByteArrayView workspaces, QByteArrayView outputs);

// Where a popover of `size` goes on `areas`: against the inner edge of the
// bar, i.e. the side where the usable area leaves the widest gap (the top
// when none does), at the bar's end where trays sit (the right end of a
// horizontal bar, the bottom end of a vertical one), inside the usable area.
QPoint popoverPosition(const QSize& size, const OutputAreas& areas);

// The criteria that pick the window of process `pid` titled `title` (matched
// as it is, not as a pattern).
QByteArray windowCriteria(uint32_t pid, const QString& title);
// Floats the window `criteria` pick and moves it to `position`.
QByteArray moveCommand(const QByteArray& criteria, const QPoint& position);
// Rules sway applies when a window `criteria` pick maps, before its first
// frame, in the order they were added: float it; move it to `position`.
QByteArray floatingRule(const QByteArray& criteria);
QByteArray placementRule(const QByteArray& criteria, const QPoint& position);

}  // namespace swayipc

// Places windows through sway's IPC socket. Rules for the window go to sway
// before the window is shown, so that it maps in its place; sway keeps its
// rules for good, so a new one is added only when the place changes, and the
// rule added last wins. In case sway did not take the rule, the window is also
// moved once it is mapped: the move is tried until sway finds the window, for
// at most a second. A sway that does not answer is not asked again.
class SwayPlacement final : public QObject, public WindowPlacement {
    Q_OBJECT
  public:
    explicit SwayPlacement(QString socketPath, QObject* parent = nullptr);

    void placeNextToClick(const QString& title, const QSize& size) override;

  private:
    void tryMove();
    // One request and its reply; empty on any failure.
    std::optional<QByteArray> request(uint32_t type, QByteArrayView payload);
    // Whether sway ran every command of `command`; nothing when it did not
    // answer.
    std::optional<bool> run(const QByteArray& command);

    QString path_;
    bool floating_ = false;
    QByteArray lastRule_;
    QByteArray command_;
    int triesLeft_ = 0;
    QTimer retry_;
};

}  // namespace vintrel::platform
