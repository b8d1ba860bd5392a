#include "StatusIcon.h"

#include <QPixmap>

namespace vintrel {

QIcon statusIcon() {
    // Pixmaps, not files: the SVG engine would keep one drawing per icon and
    // scale it to every size.
    QIcon icon;
    for (const int size : {16, 22, 24, 32}) {
        const QIcon drawn(QStringLiteral(":/vintrel/vintrel-%1.svg").arg(size));
        icon.addPixmap(drawn.pixmap(QSize(size, size)));
    }
    const QIcon scalable(QStringLiteral(":/vintrel/vintrel.svg"));
    for (const int size : {48, 64, 128}) icon.addPixmap(scalable.pixmap(QSize(size, size)));
    return icon;
}

}  // namespace vintrel
