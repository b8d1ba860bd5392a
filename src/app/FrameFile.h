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

// Replaces the frame file as a whole, so readers never see half a line; a
// symlink planted at its path is replaced, never followed. False on failure.
bool writeFrameFile(const QString& path, const QByteArray& line);

}  // namespace vintrel
