#include "FrameFile.h"

#include "Files.h"

#include <QDir>
#include <QFile>

namespace vintrel {

QRectF toBottomLeftOrigin(const QRectF& frame, const QRect& primaryScreen) {
    // The primary screen's bottom edge is y = 0; QRect::bottom() is the last row,
    // one short of the edge.
    const qreal bottomEdge = primaryScreen.y() + primaryScreen.height();
    return QRectF(frame.x() - primaryScreen.x(), bottomEdge - (frame.y() + frame.height()),
                  frame.width(), frame.height());
}

QByteArray frameLine(const QRectF& frame) {
    // Casting to an integer truncates toward zero, as the frame file wants.
    const auto number = [](qreal v) { return QByteArray::number(static_cast<qint64>(v)); };
    return number(frame.x()) + ',' + number(frame.y()) + ',' + number(frame.width()) + ',' +
           number(frame.height()) + '\n';
}

QString frameFilePath() {
    return QDir::tempPath() + QLatin1String("/kestrow-demo-frame.txt");
}

bool writeFrameFile(const QString& path, const QByteArray& line) {
    return bool(writeFileAtomically(QFile::encodeName(path), line, {0600, false}));
}

}  // namespace vintrel
