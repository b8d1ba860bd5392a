#include "ShotImage.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace vintrel {

namespace {
constexpr qreal kScale = 2.0;
constexpr qreal kCornerRadius = 12.0;
}  // namespace

QImage renderShotImage(QWidget& content) {
    // Shown but never mapped: every nested layout settles exactly as in the
    // popover, which a hidden widget does not guarantee.
    content.setAttribute(Qt::WA_DontShowOnScreen);
    content.show();
    content.adjustSize();
    QCoreApplication::sendPostedEvents();
    const QSize size = content.size();
    if (size.isEmpty()) return {};

    QImage image(size * kScale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(kScale);
    image.fill(content.palette().color(QPalette::Window));
    {
        QPainter painter(&image);
        content.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }

    // Clip paths are not antialiased in the raster engine, so the corners are
    // cut afterwards with an antialiased mask.
    QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(kScale);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
        painter.fillPath(rounded, Qt::black);
    }
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QPointF(0, 0), mask);
    }
    return image;
}

}  // namespace vintrel
