#pragma once

#include <QImage>

class QWidget;

namespace vintrel {

// Renders `content` at its size hint, scale 2, on the palette's window colour,
// clipped to a rounded rectangle of radius 12 (antialiased, transparent
// outside). A null image when there is nothing to render.
QImage renderShotImage(QWidget& content);

}  // namespace vintrel
