#include "FrameFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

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

bool writeFileAtomically(const QString& path, const QByteArray& content) {
    // QSaveFile would resolve a symlink at `path` and write to its target.
    QTemporaryFile temp(QFileInfo(path).absolutePath() + QLatin1Char('/') +
                        QFileInfo(path).fileName() + QLatin1String(".XXXXXX"));
    if (!temp.open()) return false;
    if (temp.write(content) != content.size() || !temp.flush()) return false;
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(path);
    if (std::rename(from.constData(), to.constData()) != 0) return false;
    temp.setAutoRemove(false);  // it has the final name now
    return true;
}

}  // namespace vintrel
