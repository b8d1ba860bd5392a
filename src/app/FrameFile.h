#pragma once

#include <QByteArray>
#include <QRect>
#include <QRectF>
#include <QString>

namespace vintrel {

// The popover window's frame for a screenshot step outside the process:
// "x,y,w,h\n" with the origin at the lower-left corner of the primary screen and
// y growing upward.

// `frame` and `primaryScreen` in Qt's global coordinates (top-left origin, y down).
QRectF toBottomLeftOrigin(const QRectF& frame, const QRect& primaryScreen);

// Each number truncated toward zero: 10.7,-3.2,340,430 gives "10,-3,340,430\n".
QByteArray frameLine(const QRectF& frame);

// QDir::tempPath() + "/kestrow-demo-frame.txt".
QString frameFilePath();

// Replaces `path` as a whole: a temporary file in the same folder renamed over
// it, so readers never see half a line and a symlink planted at `path` is
// replaced, never followed. False on any failure.
bool writeFileAtomically(const QString& path, const QByteArray& content);

}  // namespace vintrel
